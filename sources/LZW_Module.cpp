#include "sources/LZW_Module.h"

#include <algorithm>

namespace orbelune {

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

TLZW::DecodeResult TLZW::Decode(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                                size_t destCapacity) {
    DecodeResult r;
    in_ = source;
    out_ = destination;
    const uint64_t totalBits = static_cast<uint64_t>(sourceLength) * 8;
    uint64_t bitPos = 0;
    size_t produced = 0;

    // Reads the next code MSB first; false when the source holds no whole code.
    auto readCode = [&](uint16_t& code) {
        if (bitPos + codeWidth_ > totalBits) return false;
        const size_t at = static_cast<size_t>(bitPos >> 3);
        const unsigned shift = static_cast<unsigned>(bitPos & 7);
        uint32_t v = static_cast<uint32_t>(in_[at]) << 16;
        if (at + 1 < sourceLength) v |= static_cast<uint32_t>(in_[at + 1]) << 8;
        if (at + 2 < sourceLength) v |= in_[at + 2];
        code = static_cast<uint16_t>((v >> (24 - shift - codeWidth_)) & ((1u << codeWidth_) - 1));
        bitPos += codeWidth_;
        return true;
    };
    // Writes the string of code back to front; false when the destination is full.
    auto output = [&](uint16_t code) {
        const size_t length = table_[code].length;
        const size_t room = destCapacity - produced;
        size_t skip = length > room ? length - room : 0;
        uint8_t* p = out_ + produced + (length - skip);
        uint16_t c = code;
        for (; skip > 0; --skip) c = table_[c].prefix;
        while (c != NoPrefix) {
            *--p = table_[c].last;
            c = table_[c].prefix;
        }
        produced += std::min(length, room);
        return length <= room;
    };
    auto finish = [&](DecodeEnd end) {
        r.produced = produced;
        r.end = end;
        return r;
    };

    resetTable();
    previousCode_ = NoPrefix;
    if (!readCode(currentCode_)) return finish(DecodeEnd::SourceEnd);
    while (currentCode_ != EndCode) {
        if (currentCode_ == ClearCode) {
            resetTable();
            previousCode_ = NoPrefix;
            if (!readCode(currentCode_)) return finish(DecodeEnd::SourceEnd);
            if (currentCode_ == EndCode) break;
            if (currentCode_ == ClearCode) continue;
            if (currentCode_ > 255) return finish(DecodeEnd::CodeTooHigh);
            if (!output(currentCode_)) return finish(DecodeEnd::OutputFull);
        } else if (currentCode_ <= lastCode_) {
            if (previousCode_ != NoPrefix && !addEntry(previousCode_, table_[currentCode_].first))
                return finish(DecodeEnd::TableFull);
            if (!output(currentCode_)) return finish(DecodeEnd::OutputFull);
        } else if (currentCode_ == lastCode_ + 1 && previousCode_ != NoPrefix) {
            if (!addEntry(previousCode_, table_[previousCode_].first)) return finish(DecodeEnd::TableFull);
            if (!output(currentCode_)) return finish(DecodeEnd::OutputFull);
        } else {
            return finish(DecodeEnd::CodeTooHigh);
        }
        previousCode_ = currentCode_;
        if (!readCode(currentCode_)) return finish(DecodeEnd::SourceEnd);
    }
    return finish(DecodeEnd::EndCode);
}

void TLZW::writeCode(uint16_t code) {
    int bits = codeWidth_;
    while (bits > 0) {
        const int take = std::min<int>(bitsFree_, bits);
        const unsigned part = (code >> (bits - take)) & ((1u << take) - 1);
        *out_ = static_cast<uint8_t>(*out_ | (part << (bitsFree_ - take)));
        bitsFree_ = static_cast<uint8_t>(bitsFree_ - take);
        bits -= take;
        if (bitsFree_ == 0) {
            ++out_;
            bitsFree_ = 8;
        }
    }
}

size_t TLZW::EncodeBound(size_t count) {
    // One code per input byte, the clear and end codes, and a clear code per full table.
    const size_t codes = count + 3 + count / (4093 - 257);
    return (codes * 12 + 7) / 8 + 1;
}

void TLZW::Encode(const uint8_t* source, uint8_t* destination, uint32_t& count) {
    const uint32_t n = count;
    in_ = source;
    out_ = destination;
    bitsFree_ = 8;
    resetTable();
    listHead_.fill(NoNode);
    writeCode(ClearCode);
    if (n > 0) {
        currentCode_ = source[0];
        for (uint32_t i = 1; i < n; ++i) {
            const uint8_t b = source[i];
            uint16_t found = NoNode;
            for (uint16_t node = listHead_[currentCode_]; node != NoNode; node = listNext_[node])
                if (table_[node].last == b) {
                    found = node;
                    break;
                }
            if (found != NoNode) {
                currentCode_ = found;
                continue;
            }
            writeCode(currentCode_);
            const uint16_t code = ++lastCode_;
            table_[code] = {code, currentCode_, b, table_[currentCode_].first, 0};
            listNext_[code] = listHead_[currentCode_];
            listHead_[currentCode_] = code;
            if (code == 511 || code == 1023 || code == 2047) {
                ++codeWidth_;
            } else if (code == 4093) {
                writeCode(ClearCode);
                codeWidth_ = 9;
                listHead_.fill(NoNode);
                lastCode_ = EndCode;
            }
            currentCode_ = b;
        }
        writeCode(currentCode_);
    }
    writeCode(EndCode);
    listHead_.fill(NoNode);
    count = static_cast<uint32_t>((out_ - destination) + (bitsFree_ < 8 ? 1 : 0));
}

}  // namespace orbelune
