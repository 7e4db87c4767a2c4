/*
 * Computes a message digest over written bytes by way of OpenSSL's EVP functions. Write either
 * passes bytes straight to HashData or collects them in m_MemStream, and GetHash then hashes the
 * collected block in one go. The presence of m_MemStream is what marks a stream as buffered, and
 * RequireBuffered guards the operations that need it. Finishing the digest is a one-way step,
 * remembered in Digest together with its text.
 */
#include "imaging/container/iehashstream.h"

#include <openssl/evp.h>

#include "imaging/container/iestreams.h"
#include "platform/rtl/exception.h"

namespace imaging {

struct TIEHashStream::Digest {
    EVP_MD_CTX* context = nullptr;
    bool finished = false;
    std::string hex;  // the final digest, once asked for
    // Also runs when the constructor throws after creating the context, since m_Digest is a
    // complete member by then; freeing a null context does nothing.
    ~Digest() { EVP_MD_CTX_free(context); }
};

namespace {
const EVP_MD* DigestOf(uint32_t algorithm) {
    switch (algorithm) {
        case CALG_MD5: return EVP_md5();
        case CALG_SHA1: return EVP_sha1();
        case CALG_SHA_256: return EVP_sha256();
        case CALG_SHA_384: return EVP_sha384();
        case CALG_SHA_512: return EVP_sha512();
        default: return nullptr;
    }
}
} // namespace

TIEHashStream::TIEHashStream(uint32_t Algorithm, bool Buffered) : m_Digest(std::make_unique<Digest>()) {
    m_Digest->context = EVP_MD_CTX_new();
    if (m_Digest->context == nullptr) throw platform::Exception("Unable to use CryptoAPI");
    const EVP_MD* md = DigestOf(Algorithm);
    if (md == nullptr || EVP_DigestInit_ex(m_Digest->context, md, nullptr) != 1)
        throw platform::Exception("Unable to create Crypto Hash");
    if (Buffered) m_MemStream = std::make_unique<platform::TMemoryStream>();
}

// Defined here because Digest is an incomplete type in the header, and unique_ptr needs the full
// type to delete it.
TIEHashStream::~TIEHashStream() = default;

void TIEHashStream::HashData(const void* data, int64_t count) {
    // An empty block is skipped before the finished check, so it never raises; an empty buffered
    // stream yields the digest of zero bytes.
    if (count <= 0) return;
    if (m_Digest->finished || EVP_DigestUpdate(m_Digest->context, data, static_cast<size_t>(count)) != 1)
        throw platform::Exception("Unable to add hash data");
}

void TIEHashStream::RequireBuffered(const char* operation) const {
    if (!m_MemStream)
        throw platform::Exception(std::string(operation) + " error. Hash stream not Buffered, please create Buffered stream.");
}

int64_t TIEHashStream::Write(const void* Buffer, int64_t Count) {
    if (m_MemStream) return m_MemStream->Write(Buffer, Count);
    HashData(Buffer, Count);
    return Count;
}

int64_t TIEHashStream::Read(void* Buffer, int64_t Count) {
    RequireBuffered("Read");
    return m_MemStream->Read(Buffer, Count);
}

int64_t TIEHashStream::Seek(int64_t Offset, platform::TSeekOrigin Origin) {
    RequireBuffered("Seek");
    return m_MemStream->Seek(Offset, Origin);
}

std::string TIEHashStream::GetHash() {
    if (m_Digest->finished) return m_Digest->hex;
    // Must come before finished is set, because HashData refuses data afterwards. The whole block
    // is hashed from its start, wherever the stream position is.
    if (m_MemStream) HashData(m_MemStream->Memory(), m_MemStream->GetSize());
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Set before the final call, so the context is finalised at most once. If that call fails,
    // this and later requests give an empty string.
    m_Digest->finished = true;
    if (EVP_DigestFinal_ex(m_Digest->context, value, &length) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    for (unsigned i = 0; i < length; ++i) {
        // High half first, two digits a byte: 0xA3 becomes "a3".
        m_Digest->hex += kHex[value[i] >> 4];
        m_Digest->hex += kHex[value[i] & 0xF];
    }
    return m_Digest->hex;
}

void TIEHashStream::SaveToStream(platform::TStream& Stream) {
    RequireBuffered("SaveToStream");
    m_MemStream->SaveToStream(Stream);
}

void TIEHashStream::SaveToFile(const std::string& FileName) {
    // Checked before the file is opened, so that an unbuffered stream does not create a file and
    // then fail.
    RequireBuffered("SaveToStream");
    TIEWideFileStream file(FileName, IEfmCreate);
    SaveToStream(file);
}

void TIEHashStream::LoadFromStream(platform::TStream& Stream) {
    RequireBuffered("LoadFromStream");
    m_MemStream->LoadFromStream(Stream);
}

void TIEHashStream::LoadFromFile(const std::string& FileName) {
    RequireBuffered("LoadFromStream");
    TIEWideFileStream file(FileName, IEfmOpenRead | IEfmShareDenyWrite);
    LoadFromStream(file);
}

} // namespace imaging
