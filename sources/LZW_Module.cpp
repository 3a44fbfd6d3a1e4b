/*
 * Turns LZW code streams into bytes and back. Decoding starts with Begin; Next then goes code by
 * code through step, which adds the table entry now due and leaves in currentCode_ the code whose
 * string Next writes by following the prefixes. Encode keeps no strings: it looks up longer
 * matches in a hash table and emits codes through writeCode. Both directions share lastCode_,
 * codeWidth_ and currentCode_, so one object can work on only one stream at a time.
 */
#include "sources/LZW_Module.h"

#include <algorithm>

namespace orbelune {

// Entries from 258 up keep their old contents; lastCode_ puts them out of reach, since step takes
// no higher code without making its entry first.
void TLZW::resetTable() {
    for (int i = 0; i < 256; ++i)
        table_[i] = {static_cast<uint16_t>(i), NoPrefix, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};
    table_[ClearCode] = {ClearCode, NoPrefix, 0, 0, 0};
    table_[EndCode] = {EndCode, NoPrefix, 0, 0, 0};
    lastCode_ = EndCode;
    codeWidth_ = 9;
}

bool TLZW::addEntry(uint16_t prefix, uint8_t last) {
    if (lastCode_ >= TableSize - 1) return false;
    const uint16_t code = ++lastCode_;
    const Entry& p = table_[prefix];
    table_[code] = {code, prefix, last, p.first, static_cast<uint16_t>(p.length + 1)};
    // One code earlier than the encoder: the decoder's entries run one behind. The encoder
    // clears when it adds 4093, so a decoder that gets that far met a stream without a clear
    // code: it stays at 12 bits and the table fills up to 4095.
    if (code == 510 || code == 1022 || code == 2046) ++codeWidth_;
    return true;
}

bool TLZW::readCode(uint16_t& code) {
    // MSB first; false when the source holds no whole code.
    if (bitPos_ + codeWidth_ > static_cast<uint64_t>(inLength_) * 8) return false;
    const size_t at = static_cast<size_t>(bitPos_ >> 3);
    const unsigned shift = static_cast<unsigned>(bitPos_ & 7);
    // A code of at most 12 bits starting at bit 7 at the latest spans 19 bits, so three bytes hold
    // it. At 9 bits, 0x80 0x00 gives 0x800000 >> 15 = 256.
    uint32_t v = static_cast<uint32_t>(in_[at]) << 16;
    if (at + 1 < inLength_) v |= static_cast<uint32_t>(in_[at + 1]) << 8;
    if (at + 2 < inLength_) v |= in_[at + 2];
    code = static_cast<uint16_t>((v >> (24 - shift - codeWidth_)) & ((1u << codeWidth_) - 1));
    bitPos_ += codeWidth_;
    return true;
}

bool TLZW::step() {
    auto stop = [&](DecodeEnd end) {
        ended_ = true;
        end_ = end;
        return false;
    };
    uint16_t c = 0;
    if (!readCode(c)) return stop(DecodeEnd::SourceEnd);
    if (c == EndCode) return stop(DecodeEnd::EndCode);
    if (c == ClearCode) {
        // Repeated clear codes are skipped. The first code after them must be a plain byte, as the
        // table holds nothing longer yet, and it adds no entry because no string precedes it.
        while (c == ClearCode) {
            resetTable();
            previousCode_ = NoPrefix;
            if (!readCode(c)) return stop(DecodeEnd::SourceEnd);
            if (c == EndCode) return stop(DecodeEnd::EndCode);
        }
        if (c > 255) return stop(DecodeEnd::CodeTooHigh);
    } else if (c <= lastCode_) {
        if (previousCode_ != NoPrefix && !addEntry(previousCode_, table_[c].first)) return stop(DecodeEnd::TableFull);
    } else if (c == lastCode_ + 1 && previousCode_ != NoPrefix) {
        // The code names the entry about to be made: its string is the previous one plus that
        // string's own first byte. For the input aaa the codes are 97 and 258, and 258 becomes aa
        // here.
        if (!addEntry(previousCode_, table_[previousCode_].first)) return stop(DecodeEnd::TableFull);
    } else {
        return stop(DecodeEnd::CodeTooHigh);
    }
    previousCode_ = currentCode_ = c;
    return true;
}

// Only the pointer is kept, so the source must stay in place until the last Next.
void TLZW::Begin(const uint8_t* source, size_t sourceLength) {
    in_ = source;
    inLength_ = sourceLength;
    bitPos_ = 0;
    ended_ = false;
    pendingAt_ = pendingEnd_ = 0;
    resetTable();
    previousCode_ = NoPrefix;
}

TLZW::DecodeResult TLZW::Next(uint8_t* destination, size_t count) {
    size_t produced = 0;
    for (;;) {
        if (pendingAt_ < pendingEnd_) {
            const size_t n = std::min(pendingEnd_ - pendingAt_, count - produced);
            std::copy_n(pending_.data() + pendingAt_, n, destination + produced);
            produced += n;
            pendingAt_ += n;
            // A destination filled exactly does not return here: the loop goes on to the next
            // code, so an end code right after the last byte is reported as EndCode, not
            // OutputFull.
            if (pendingAt_ < pendingEnd_) return {produced, DecodeEnd::OutputFull};
        }
        if (ended_ || !step()) return {produced, end_};
        // The string is written back to front: straight into the destination when it fits.
        const size_t length = table_[currentCode_].length;
        const bool fits = length <= count - produced;
        // Each entry is one byte longer than its prefix, so the walk below ends exactly at the
        // string's start. pending_ can hold the longest string, 3839 bytes.
        uint8_t* p = (fits ? destination + produced : pending_.data()) + length;
        for (uint16_t c = currentCode_; c != NoPrefix; c = table_[c].prefix) *--p = table_[c].last;
        if (fits) {
            produced += length;
        } else {
            pendingAt_ = 0;
            pendingEnd_ = length;
        }
    }
}

TLZW::DecodeResult TLZW::Decode(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                                size_t destCapacity) {
    Begin(source, sourceLength);
    return Next(destination, destCapacity);
}

uint64_t TLZW::DecodeBound(size_t sourceLength) {
    const uint64_t codes = static_cast<uint64_t>(sourceLength) * 8 / 9;
    constexpr uint64_t longest = TableSize - 1 - (EndCode + 1) + 2;   // the string of entry 4095
    // The strings grow 1, 2, 3 and so on: 9 source bytes hold 8 codes, so at most 36 bytes.
    if (codes <= longest) return codes * (codes + 1) / 2;
    return longest * (longest + 1) / 2 + (codes - longest) * longest;
}

void TLZW::writeCode(uint16_t code) {
    // The code lands in the 24 bits from the current byte on, after the bits already used.
    const unsigned used = 8u - bitsFree_;
    const uint32_t v = static_cast<uint32_t>(code) << (24 - used - codeWidth_);
    out_[0] = static_cast<uint8_t>(out_[0] | (v >> 16));
    out_[1] = static_cast<uint8_t>(out_[1] | (v >> 8));
    out_[2] = static_cast<uint8_t>(out_[2] | v);
    const unsigned end = used + codeWidth_;
    out_ += end / 8;
    bitsFree_ = static_cast<uint8_t>(8 - end % 8);
}

size_t TLZW::EncodeBound(size_t count) {
    // One code per input byte, the clear and end codes, and a clear code per full table.
    const size_t codes = count + 3 + count / (4093 - 257);
    return (codes * 12 + 7) / 8 + 3;   // the last code touches up to three bytes
}

uint16_t TLZW::findExtension(uint16_t prefix, uint8_t byte) const {
    const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | byte;
    const uint32_t mask = (1u << ExtensionBits) - 1;
    // At most 3836 of the 8192 slots are filled between clears, so the probe always meets a slot
    // of an older generation and ends.
    for (uint32_t slot = (key * 2654435761u) >> (32 - ExtensionBits);; slot = (slot + 1) & mask) {
        const Extension& e = extensions_[slot];
        if (e.generation != generation_) return NoCode;
        if (e.key == key) return e.code;
    }
}

void TLZW::addExtension(uint16_t prefix, uint8_t byte, uint16_t code) {
    const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | byte;
    const uint32_t mask = (1u << ExtensionBits) - 1;
    uint32_t slot = (key * 2654435761u) >> (32 - ExtensionBits);
    while (extensions_[slot].generation == generation_) slot = (slot + 1) & mask;
    extensions_[slot] = {key, generation_, code};
}

void TLZW::clearExtensions() {
    if (extensions_.empty()) extensions_.resize(size_t{1} << ExtensionBits);
    if (++generation_ == 0) {   // after 2^32 clears the stamps could repeat
        std::fill(extensions_.begin(), extensions_.end(), Extension{});
        generation_ = 1;
    }
}

void TLZW::Encode(const uint8_t* source, uint8_t* destination, uint32_t& count) {
    const uint32_t n = count;
    in_ = source;
    out_ = destination;
    bitsFree_ = 8;
    resetTable();
    clearExtensions();
    writeCode(ClearCode);
    if (n > 0) {
        // The current string is known by its code; a one-byte string's code is the byte.
        currentCode_ = source[0];
        for (uint32_t i = 1; i < n; ++i) {
            const uint8_t b = source[i];
            const uint16_t found = findExtension(currentCode_, b);
            if (found != NoCode) {
                currentCode_ = found;
                continue;
            }
            writeCode(currentCode_);
            const uint16_t code = ++lastCode_;
            addExtension(currentCode_, b, code);
            // The decoder makes this entry only when it reads the next code, so its limits lie one
            // lower and both sides widen before that same code.
            if (code == 511 || code == 1023 || code == 2047) {
                ++codeWidth_;
            } else if (code == 4093) {
                // The clear code still goes out at 12 bits; the width drops only afterwards. b
                // then starts the first string of the new table.
                writeCode(ClearCode);
                codeWidth_ = 9;
                clearExtensions();
                lastCode_ = EndCode;
            }
            currentCode_ = b;
        }
        writeCode(currentCode_);
    }
    writeCode(EndCode);
    // A partly used last byte counts as a whole one: empty input gives 18 bits and so 3 bytes.
    count = static_cast<uint32_t>((out_ - destination) + (bitsFree_ < 8 ? 1 : 0));
}

}  // namespace orbelune
