/*
 * Encrypts and decrypts buffers in 8-byte blocks with tables that the constructor derives from the
 * key and that stay fixed afterwards. Each buffer call loads a block as two words, runs it through
 * EncryptBlock or DecryptBlock, and stores it again. CBC and CFB also link the blocks through
 * m_oChain, which they reset on entry and update after each block.
 */
#include "core/BlowFish.h"
#include "core/BlowFishTables.h"

#include <cstring>

namespace {
// Nothing here pads: 16 bytes make two blocks, 12 are refused, so the caller must fill up the last
// block.
inline bool ValidLength(size_t length) { return length != 0 && length % 8 == 0; }
}

CBlowFish::SBlock CBlowFish::BytesToBlock(const unsigned char* p)
{
    return SBlock((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]),
                  (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | uint32_t(p[7]));
}

void CBlowFish::BlockToBytes(const SBlock& b, unsigned char* p)
{
    p[0] = static_cast<unsigned char>(b.m_uil >> 24);
    p[1] = static_cast<unsigned char>(b.m_uil >> 16);
    p[2] = static_cast<unsigned char>(b.m_uil >> 8);
    p[3] = static_cast<unsigned char>(b.m_uil);
    p[4] = static_cast<unsigned char>(b.m_uir >> 24);
    p[5] = static_cast<unsigned char>(b.m_uir >> 16);
    p[6] = static_cast<unsigned char>(b.m_uir >> 8);
    p[7] = static_cast<unsigned char>(b.m_uir);
}

CBlowFish::CBlowFish(const unsigned char* key, size_t keyLength, const SBlock& chain)
    : m_oChain0(chain), m_oChain(chain)
{
    std::memcpy(m_auiP, blowfish_init::kP, sizeof(m_auiP));
    std::memcpy(m_auiS, blowfish_init::kS, sizeof(m_auiS));

    // The 18 subkeys take 72 key bytes, so even a 56-byte key wraps and uses its first 16 bytes
    // twice.
    if (keyLength > 56)
        keyLength = 56;
    if (key && keyLength > 0) {
        size_t j = 0;
        for (int i = 0; i < 18; ++i) {
            uint32_t data = 0;
            for (int k = 0; k < 4; ++k) {
                // The key repeats cyclically: a 3-byte key a, b, c gives the words abca, bcab,
                // cabc and so on.
                data = (data << 8) | key[j];
                j = (j + 1) % keyLength;
            }
            m_auiP[i] ^= data;
        }
    }

    // The block is carried from one encryption to the next, and each result replaces table entries
    // that the next encryption already uses. The order of these 9 + 512 encryptions therefore
    // determines the tables; changing it makes existing data undecryptable.
    SBlock block(0, 0);
    for (int i = 0; i < 18; i += 2) {
        EncryptBlock(block);
        m_auiP[i] = block.m_uil;
        m_auiP[i + 1] = block.m_uir;
    }
    for (int s = 0; s < 4; ++s) {
        for (int i = 0; i < 256; i += 2) {
            EncryptBlock(block);
            m_auiS[s][i] = block.m_uil;
            m_auiS[s][i + 1] = block.m_uir;
        }
    }
}

void CBlowFish::ResetChain()
{
    m_oChain = m_oChain0;
}

uint32_t CBlowFish::F(uint32_t x) const
{
    // The sums wrap modulo 2^32, and the order add, XOR, add is part of the cipher.
    return ((m_auiS[0][x >> 24] + m_auiS[1][(x >> 16) & 0xFF]) ^ m_auiS[2][(x >> 8) & 0xFF])
           + m_auiS[3][x & 0xFF];
}

void CBlowFish::EncryptBlock(SBlock& block) const
{
    uint32_t l = block.m_uil;
    uint32_t r = block.m_uir;
    // Each pass does two rounds with the halves in exchanged roles, which saves swapping them
    // after every round.
    for (int i = 0; i < 16; i += 2) {
        l ^= m_auiP[i];
        r ^= F(l);
        r ^= m_auiP[i + 1];
        l ^= F(r);
    }
    l ^= m_auiP[16];
    r ^= m_auiP[17];
    // The halves are stored crossed, so that DecryptBlock finds the word masked with subkey 17 on
    // the left, where it starts.
    block.m_uil = r;
    block.m_uir = l;
}

void CBlowFish::DecryptBlock(SBlock& block) const
{
    uint32_t l = block.m_uil;
    uint32_t r = block.m_uir;
    // Decryption is the same network with the subkeys taken from 17 down to 0; F is never
    // inverted.
    for (int i = 17; i > 1; i -= 2) {
        l ^= m_auiP[i];
        r ^= F(l);
        r ^= m_auiP[i - 1];
        l ^= F(r);
    }
    l ^= m_auiP[1];
    r ^= m_auiP[0];
    block.m_uil = r;
    block.m_uir = l;
}

bool CBlowFish::EncryptEcb(const unsigned char* in, unsigned char* out, size_t length) const
{
    if (!in || !out || !ValidLength(length))
        return false;
    for (size_t off = 0; off < length; off += 8) {
        // The block is copied before its output is written, which is what lets in and out be the
        // same buffer.
        SBlock b = BytesToBlock(in + off);
        EncryptBlock(b);
        BlockToBytes(b, out + off);
    }
    return true;
}

bool CBlowFish::DecryptEcb(const unsigned char* in, unsigned char* out, size_t length) const
{
    if (!in || !out || !ValidLength(length))
        return false;
    for (size_t off = 0; off < length; off += 8) {
        SBlock b = BytesToBlock(in + off);
        DecryptBlock(b);
        BlockToBytes(b, out + off);
    }
    return true;
}

bool CBlowFish::Encrypt(unsigned char* buf, size_t length, int mode)
{
    return Encrypt(buf, buf, length, mode);
}

bool CBlowFish::Decrypt(unsigned char* buf, size_t length, int mode)
{
    return Decrypt(buf, buf, length, mode);
}

bool CBlowFish::Encrypt(const unsigned char* in, unsigned char* out, size_t length, int mode)
{
    if (mode != CBC && mode != CFB)
        return EncryptEcb(in, out, length);
    if (!in || !out || !ValidLength(length))
        return false;
    // Each call stands alone: data encrypted in one call must also be decrypted in one, since a
    // second call would start from the initial chain value again.
    ResetChain();
    for (size_t off = 0; off < length; off += 8) {
        SBlock b = BytesToBlock(in + off);
        if (mode == CBC) {
            b.m_uil ^= m_oChain.m_uil;
            b.m_uir ^= m_oChain.m_uir;
            EncryptBlock(b);
            m_oChain = b;
        } else {
            // CFB encrypts a copy of the chain value and uses the result as a mask for the plain
            // block.
            SBlock k = m_oChain;
            EncryptBlock(k);
            b.m_uil ^= k.m_uil;
            b.m_uir ^= k.m_uir;
            m_oChain = b;
        }
        BlockToBytes(b, out + off);
    }
    return true;
}

bool CBlowFish::Decrypt(const unsigned char* in, unsigned char* out, size_t length, int mode)
{
    if (mode != CBC && mode != CFB)
        return DecryptEcb(in, out, length);
    if (!in || !out || !ValidLength(length))
        return false;
    ResetChain();
    for (size_t off = 0; off < length; off += 8) {
        // The cipher block is kept apart because it becomes the next chain value, and an in-place
        // call overwrites it in the buffer.
        const SBlock c = BytesToBlock(in + off);
        SBlock p;
        if (mode == CBC) {
            p = c;
            DecryptBlock(p);
            p.m_uil ^= m_oChain.m_uil;
            p.m_uir ^= m_oChain.m_uir;
        } else {
            SBlock k = m_oChain;
            // The mask must be the one used when encrypting, so CFB calls EncryptBlock in this
            // direction too.
            EncryptBlock(k);
            p.m_uil = c.m_uil ^ k.m_uil;
            p.m_uir = c.m_uir ^ k.m_uir;
        }
        m_oChain = c;
        BlockToBytes(p, out + off);
    }
    return true;
}
