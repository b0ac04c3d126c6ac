/*
 * Computes the package's identity by hashing twice: each included entry's bytes give a hex digest,
 * and the digests, listed with their names, are hashed again as one text.
 */
#include "package/PackageHash.h"

#include <openssl/evp.h>

namespace zb
{
std::string sha256Hex (const void* bytes, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    static const unsigned char empty = 0;
    // An empty vector's data() may be null, so zero-length input is given a valid address instead;
    // no byte is read.
    EVP_Digest (length > 0 ? bytes : &empty, length, digest, &digestLength, EVP_sha256(), nullptr);

    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve (digestLength * 2);
    for (unsigned int i = 0; i < digestLength; ++i)
    {
        text.push_back (hex[digest[i] >> 4]);
        text.push_back (hex[digest[i] & 15]);
    }
    return text;
}

std::string packageHash (const PackageFiles& files)
{
    std::string text;
    for (const auto& [name, bytes] : files)
    {
        if (name == "signature.json" || name == "license.json")
            continue;
        text += name;
        text += '\t';
        text += sha256Hex (bytes.data(), bytes.size());
        text += '\n';
    }
    return "sha256:" + sha256Hex (text.data(), text.size());
}
} // namespace zb
