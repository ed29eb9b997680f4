// Builds container files from their layouts; the cryptography goes straight through Mbed TLS's GCM
// and PKCS#5 functions, not through the project's cipher-layer code.
#include "support/container/container_builder.h"

#include <stdexcept>

#include <mbedtls/gcm.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>

#include "core/streams.h"
#include "support/container/lzss_encoder.h"

namespace ctrw {

// Most significant byte first: 0x12345678 is appended as 12 34 56 78.
void putU32Be(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

uint32_t getU32Be(std::string_view bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        // at() throws std::out_of_range when fewer than four bytes remain at offset; the cast to
        // uint8_t keeps bytes from 0x80 up from being sign-extended over the higher bits.
        value = (value << 8) | static_cast<uint8_t>(bytes.at(offset + i));
    }
    return value;
}

// The text takes 12 bytes, the four single bytes and the device id 4 each, 20 in all. The bytes
// are written as flags, crcFlag, type, version, which is not the order of the parameters.
std::string header(uint8_t type, uint8_t flags, uint8_t crcFlag, uint8_t version, uint32_t deviceId) {
    std::string out = "Generic File";
    out.push_back(static_cast<char>(flags));
    out.push_back(static_cast<char>(crcFlag));
    out.push_back(static_cast<char>(type));
    out.push_back(static_cast<char>(version));
    putU32Be(out, deviceId);
    return out;
}

uint32_t footerCrc(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction turns the low bit into a mask: all ones when it is set, zero
            // otherwise, so the polynomial is applied only after a set bit is shifted out. Empty
            // input returns the start value 0xFFFFFFFF.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc;
}

std::string buildCompressed(std::string_view content, const CompressedOptions& options) {
    uint8_t flag = options.withCrc ? 1 : 0;
    // A negative override means "keep the normal value"; others are cut to their low eight bits,
    // so 256 writes 0.
    auto pick = [](int override, uint8_t value) {
        return override >= 0 ? static_cast<uint8_t>(override) : value;
    };
    std::string out = header(0x22, pick(options.flagsOverride, flag), pick(options.crcFlagOverride, flag),
                             pick(options.versionOverride, 1), options.deviceId);
    // The two words differ in kind: lookahead is stored as a number of bits, the window as a size.
    // The defaults write 4 and 1 << 10 = 1024.
    uint32_t lookaheadWord = options.lookaheadWordOverride >= 0 ? static_cast<uint32_t>(options.lookaheadWordOverride)
                                                                : options.lookaheadBits;
    uint32_t windowSize = options.windowSizeOverride >= 0 ? static_cast<uint32_t>(options.windowSizeOverride)
                                                          : (1u << options.windowBits);
    putU32Be(out, lookaheadWord);
    putU32Be(out, windowSize);
    std::string data = lzssEncode(content, options.windowBits, options.lookaheadBits);
    out += data;
    // The checksum covers the encoded data alone, not the header or the two parameter words.
    // withCrc decides whether it is appended, so a crcFlagOverride can make the header disagree
    // with the footer.
    if (options.withCrc) {
        putU32Be(out, footerCrc(data));
    }
    return out;
}

std::string buildEncrypted(std::string_view content, const EncryptedOptions& options) {
    std::string out = header(0x11, options.flags, 0, 1, options.deviceId);
    out.append(reinterpret_cast<const char*>(options.iv.data()), options.iv.size());
    putU32Be(out, options.iterations);
    out.append(reinterpret_cast<const char*>(options.salt.data()), options.salt.size());

    unsigned char key[32];
    mbedtls_md_context_t md;
    mbedtls_md_init(&md);
    // The last argument asks for HMAC buffers, which the PBKDF2 call below needs.
    int status = mbedtls_md_setup(&md, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1);
    if (status == 0) {
        status = mbedtls_pkcs5_pbkdf2_hmac(&md, reinterpret_cast<const unsigned char*>(options.password.data()),
                                           options.password.size(), options.salt.data(), options.salt.size(),
                                           options.iterations, sizeof(key), key);
    }
    // Freed before the status check, so that the throw can't leak the context; the GCM context
    // below follows the same order.
    mbedtls_md_free(&md);
    if (status != 0) {
        throw std::runtime_error("key derivation failed");
    }

    // GCM ciphertext is as long as its plaintext, so no padding is needed.
    std::string text(content.size(), '\0');
    unsigned char tag[16];
    mbedtls_gcm_context gcm;
    mbedtls_gcm_init(&gcm);
    status = mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, key, 256);
    if (status == 0) {
        // Everything in out so far, 20 + 12 + 4 + 16 = 52 bytes, goes in as additional
        // authenticated data. A later change to any header byte, the iteration count or the salt
        // therefore makes the tag check fail, and the ciphertext must stay in its own string until
        // this call is done.
        status = mbedtls_gcm_crypt_and_tag(&gcm, MBEDTLS_GCM_ENCRYPT, content.size(), options.iv.data(),
                                           options.iv.size(), reinterpret_cast<const unsigned char*>(out.data()),
                                           out.size(), reinterpret_cast<const unsigned char*>(content.data()),
                                           reinterpret_cast<unsigned char*>(text.data()), sizeof(tag), tag);
    }
    mbedtls_gcm_free(&gcm);
    if (status != 0) {
        throw std::runtime_error("encryption failed");
    }
    out += text;
    out.append(reinterpret_cast<const char*>(tag), sizeof(tag));
    return out;
}

// Returns null when the stream can't be created. The final seek is needed because writing moves
// the position past the bytes.
cStream_t* memoryStreamOf(std::string_view bytes) {
    cStream_t* s = streamMemoryCreate();
    if (s != nullptr && !bytes.empty()) {
        streamWrite(s, bytes.data(), bytes.size());
    }
    if (s != nullptr) {
        streamSeek(s, 0, STREAM_SEEK_SET);
    }
    return s;
}

std::string readAll(cStream_t* s) {
    std::string out;
    streamSeek(s, 0, STREAM_SEEK_SET);
    char chunk[4096];
    for (;;) {
        int64_t got = streamRead(s, chunk, sizeof(chunk));
        // End of stream and a read error both stop the loop and return what was gathered; a short
        // read just leads to another round.
        if (got <= 0) {
            return out;
        }
        out.append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace ctrw
