#pragma once
// Blowfish block cipher (64-bit blocks, 16 rounds, keys of 1 to 56 bytes).
//
// Eight bytes map to a block big-endian: bytes 0..3 form the left word (byte 0
// most significant), bytes 4..7 the right word. Buffers are processed whole
// blocks at a time; a length that is zero or not a multiple of 8 leaves the
// buffer untouched and the call returns false.
//
// Modes: ECB (also any value other than CBC and CFB), CBC (each plain block is
// XORed with the previous cipher block, the first with the chain value) and
// CFB with 64-bit feedback. CBC and CFB start every call from the chain value
// given at construction.
//
// ECB calls do not touch the chain state, so one object may be shared by
// several threads for ECB work; CBC and CFB calls need the object to itself.

#include <cstddef>
#include <cstdint>

class CBlowFish
{
public:
    enum Mode { ECB = 0, CBC = 1, CFB = 2 };

    struct SBlock {
        uint32_t m_uil;
        uint32_t m_uir;
        SBlock() : m_uil(0), m_uir(0) {}
        SBlock(uint32_t l, uint32_t r) : m_uil(l), m_uir(r) {}
    };

    // Runs the key schedule over at most the first 56 key bytes. An empty key
    // (null or length 0) leaves the initial tables unmixed by key bytes.
    CBlowFish(const unsigned char* key, size_t keyLength, const SBlock& chain = SBlock());

    // Restores the chain blocks from the initial chain value.
    void ResetChain();

    // In place.
    bool Encrypt(unsigned char* buf, size_t length, int mode = ECB);
    bool Decrypt(unsigned char* buf, size_t length, int mode = ECB);
    // From one buffer into another of the same length (they may be the same).
    bool Encrypt(const unsigned char* in, unsigned char* out, size_t length, int mode = ECB);
    bool Decrypt(const unsigned char* in, unsigned char* out, size_t length, int mode = ECB);

    // ECB on whole buffers without touching the chain state.
    bool EncryptEcb(const unsigned char* in, unsigned char* out, size_t length) const;
    bool DecryptEcb(const unsigned char* in, unsigned char* out, size_t length) const;

    void EncryptBlock(SBlock& block) const;
    void DecryptBlock(SBlock& block) const;

    static SBlock BytesToBlock(const unsigned char* p);
    static void BlockToBytes(const SBlock& b, unsigned char* p);

private:
    uint32_t F(uint32_t x) const;

    SBlock m_oChain0;   // the initial chain value
    SBlock m_oChain;    // the running chain value of a CBC or CFB call
    uint32_t m_auiP[18];
    uint32_t m_auiS[4][256];
};
