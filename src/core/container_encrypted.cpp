// The encrypted container: AES-256-GCM under a key derived from the device's password by
// PBKDF2-HMAC-SHA-256. The whole plaintext is decrypted into memory and handed out only after
// the authentication tag has been checked.
#include <mbedtls/cipher.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/platform_util.h>

#include "core/container.h"
#include "core/container_stream.h"
#include "core/out_of_memory.h"
#include "core/streams.h"

namespace {

// Opens an encrypted layer by reading its IV, iteration count and salt, deriving a key from the
// password and decrypting the rest into a memory stream. Cheap checks on header, size and
// iteration count come before the key derivation. Decryption fills the container's content as it
// goes, so the tag comparison at the very end decides whether the container is returned or closed
// along with its plaintext. The input stream is shared by all steps and its position matters, so
// the order of seeks and reads must be kept.
constexpr int64_t ivOffset = 20;
constexpr size_t ivSize = 12;
constexpr size_t saltSize = 16;
constexpr size_t keySize = 32;
constexpr size_t tagSize = 16;
// 20 header bytes, 12 of IV, 4 of iteration count and 16 of salt make 52, which is also where the
// ciphertext starts.
constexpr size_t authenticatedSize = 52;  // header, IV, iteration count and salt as stored
// The 52 leading bytes plus the 16-byte tag; a file of exactly this size holds an empty
// ciphertext.
constexpr int64_t minimumSize = 68;
constexpr size_t chunkSize = 512;
// A damaged count could ask for hours of key derivation; real files stay far below this.
constexpr uint32_t maximumIterations = 10000000;

// Mbed TLS answers a failed allocation with an error code of its own: memory ran out, whatever the password.
int notingOutOfMemory(int result, int allocFailed) {
    if (result == allocFailed) {
        outOfMemoryNote();
    }
    return result;
}

bool deriveKey(std::string_view password, const uint8_t* salt, uint32_t iterations, uint8_t* key) {
    mbedtls_md_context_t md;
    mbedtls_md_init(&md);
    const mbedtls_md_info_t* info = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    bool ok = info != nullptr && notingOutOfMemory(mbedtls_md_setup(&md, info, 1), MBEDTLS_ERR_MD_ALLOC_FAILED) == 0 &&
              mbedtls_pkcs5_pbkdf2_hmac(&md, reinterpret_cast<const unsigned char*>(password.data()),
                                        password.size(), salt, saltSize, iterations, keySize, key) == 0;
    mbedtls_md_free(&md);
    return ok;
}

// A short write counts as failure, and zero bytes succeed without touching the stream, since a
// cipher step may produce no output.
bool writeAll(cStream_t* content, const uint8_t* bytes, size_t count) {
    return count == 0 || streamWrite(content, bytes, count) == static_cast<int64_t>(count);
}

bool decryptWith(mbedtls_cipher_context_t* cipher, cContainerStream_t* c, cStream_t* s, const uint8_t* iv,
                 const uint8_t* key) {
    const mbedtls_cipher_info_t* info = mbedtls_cipher_info_from_values(MBEDTLS_CIPHER_ID_AES, 256, MBEDTLS_MODE_GCM);
    constexpr int allocFailed = MBEDTLS_ERR_CIPHER_ALLOC_FAILED;
    if (info == nullptr || notingOutOfMemory(mbedtls_cipher_setup(cipher, info), allocFailed) != 0 ||
        notingOutOfMemory(mbedtls_cipher_setkey(cipher, key, 256, MBEDTLS_DECRYPT), allocFailed) != 0 ||
        mbedtls_cipher_set_iv(cipher, iv, ivSize) != 0) {
        return false;
    }
    streamSeek(s, 0, STREAM_SEEK_END);
    int64_t size = streamTell(s);
    if (size < minimumSize) {
        return false;
    }
    uint8_t tag[tagSize];
    streamSeek(s, -static_cast<int64_t>(tagSize), STREAM_SEEK_CUR);
    if (streamRead(s, tag, tagSize) != static_cast<int64_t>(tagSize)) {
        return false;
    }
    uint8_t authenticated[authenticatedSize];
    streamSeek(s, 0, STREAM_SEEK_SET);
    if (streamRead(s, authenticated, authenticatedSize) != static_cast<int64_t>(authenticatedSize) ||
        mbedtls_cipher_update_ad(cipher, authenticated, authenticatedSize) != 0) {
        return false;
    }
    uint8_t input[chunkSize];
    uint8_t output[chunkSize + 16];  // room for a block the cipher may hold back
    uint64_t remaining = static_cast<uint64_t>(size - minimumSize);
    while (remaining > 0) {
        uint64_t wanted = remaining < chunkSize ? remaining : chunkSize;
        int64_t got = streamRead(s, input, wanted);
        if (got <= 0) {
            return false;
        }
        size_t produced = 0;
        if (mbedtls_cipher_update(cipher, input, static_cast<size_t>(got), output, &produced) != 0 ||
            !writeAll(c->content, output, produced)) {
            return false;
        }
        remaining -= static_cast<uint64_t>(got);
    }
    size_t produced = 0;
    if (mbedtls_cipher_finish(cipher, output, &produced) != 0 || !writeAll(c->content, output, produced)) {
        return false;
    }
    return mbedtls_cipher_check_tag(cipher, tag, tagSize) == 0;
}

bool containerDecrypt(cContainerStream_t* c, cStream_t* s, const uint8_t iv[ivSize], const uint8_t key[keySize]) {
    mbedtls_cipher_context_t cipher;
    mbedtls_cipher_init(&cipher);
    bool ok = decryptWith(&cipher, c, s, iv, key);
    mbedtls_cipher_free(&cipher);
    return ok;
}

}  // namespace

cStream_t* containerOpenEncrypted(cStream_t* s, const cContainerHeader_t* header, std::string_view password) {
    if (s == nullptr || header == nullptr || header->type != CONTAINER_TYPE_ENCRYPTED || header->version != 1 ||
        header->flags > 1 || header->crcFlag != 0) {
        return nullptr;
    }
    streamSeek(s, ivOffset, STREAM_SEEK_SET);
    cFieldReader_t reader;
    // The reader takes the current position as its base, so the seek to the IV must come first.
    fieldReaderInit(&reader, s);
    uint8_t iv[ivSize];
    uint32_t iterations = 0;
    uint8_t salt[saltSize];
    bool ok = fieldReaderBytes(&reader, iv, ivSize);
    ok = fieldReaderU32Be(&reader, &iterations) && ok;
    ok = fieldReaderBytes(&reader, salt, saltSize) && ok;
    if (!ok) {
        return nullptr;
    }
    if (streamSize(s) < minimumSize) {
        return nullptr;  // no room for text and tag: refused before the costly key derivation
    }
    if (iterations > maximumIterations) {
        return nullptr;
    }
    cContainerStream_t* container = containerStreamCreate(header);
    if (container == nullptr) {
        return nullptr;
    }
    container->content = streamMemoryCreate();

    uint8_t key[keySize];
    ok = container->content != nullptr && deriveKey(password, salt, iterations, key) &&
         containerDecrypt(container, s, iv, key);
    // Wipes the key on success and failure alike, before either return.
    mbedtls_platform_zeroize(key, sizeof(key));
    if (!ok) {
        streamClose(container);  // the plaintext decrypted before a failed check goes with it
        return nullptr;
    }
    return container;
}
