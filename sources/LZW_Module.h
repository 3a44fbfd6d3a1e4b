#pragma once
// TIFF LZW coder: codes of 9 to 12 bits, most significant bit first, 256 clear,
// 257 end of information.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbelune {

class TLZW {
public:
    static constexpr uint16_t ClearCode = 256;
    static constexpr uint16_t EndCode = 257;
    static constexpr uint16_t NoPrefix = 256;
    static constexpr int TableSize = 4096;

    // How a strip's decoding ended.
    enum class DecodeEnd {
        EndCode,        // the end-of-information code
        OutputFull,     // the destination was filled; the rest of the stream was left unread
        SourceEnd,      // the source ran out before an end code
        CodeTooHigh,    // a code more than one above the last code in use
        TableFull,      // an entry was due past code 4095 (no clear code in time)
    };
    struct DecodeResult {
        size_t produced = 0;
        DecodeEnd end = DecodeEnd::EndCode;
    };

    // Decodes one strip of sourceLength bytes into at most destCapacity bytes.
    DecodeResult Decode(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t destCapacity);

    // The same in pieces: Begin starts a strip, each Next delivers up to count further bytes
    // (OutputFull: count bytes were delivered and the stream goes on). Once the stream has
    // ended, Next delivers nothing and repeats how it ended.
    void Begin(const uint8_t* source, size_t sourceLength);
    DecodeResult Next(uint8_t* destination, size_t count);

    // The most bytes a strip of sourceLength bytes can decode to: one code of at least 9
    // bits a string, each string at most one byte longer than the one before it and never
    // longer than the table.
    static uint64_t DecodeBound(size_t sourceLength);

    // Encodes count bytes into the zero-filled destination of at least EncodeBound(count)
    // bytes (codes are OR-ed into it); count returns the length of the code stream.
    void Encode(const uint8_t* source, uint8_t* destination, uint32_t& count);
    static size_t EncodeBound(size_t count);

private:
    struct Entry {
        uint16_t code, prefix;
        uint8_t last, first;
        uint16_t length;   // bytes of the string, so it can be written back to front
    };
    void resetTable();
    bool addEntry(uint16_t prefix, uint8_t last);     // decoder side
    void writeCode(uint16_t code);

    bool readCode(uint16_t& code);
    // The next code's step; false when the stream ends (end_ says how) before a string.
    bool step();

    std::array<Entry, TableSize> table_{};
    const uint8_t* in_ = nullptr;
    size_t inLength_ = 0;
    uint64_t bitPos_ = 0;
    bool ended_ = false;
    DecodeEnd end_ = DecodeEnd::EndCode;
    // The part of the last string that did not fit: pending_[pendingAt_ .. pendingEnd_).
    size_t pendingAt_ = 0, pendingEnd_ = 0;
    std::array<uint8_t, TableSize> pending_{};
    uint8_t* out_ = nullptr;
    uint8_t codeWidth_ = 9;
    uint8_t bitsFree_ = 8;
    uint16_t currentCode_ = 0, previousCode_ = NoPrefix;
    uint16_t lastCode_ = 257;

    // Encoder: the codes that extend a prefix code by one byte, found by (prefix, byte) in an
    // open-addressing table; a clear code empties it by starting a new generation.
    struct Extension {
        uint32_t key = 0, generation = 0;
        uint16_t code = 0;
    };
    static constexpr int ExtensionBits = 13;
    static constexpr uint16_t NoCode = 0xFFFF;
    uint16_t findExtension(uint16_t prefix, uint8_t byte) const;
    void addExtension(uint16_t prefix, uint8_t byte, uint16_t code);
    void clearExtensions();
    std::vector<Extension> extensions_;
    uint32_t generation_ = 0;
};

}  // namespace orbelune
