/*
 * Builds a throwaway certificate authority with OpenSSL for TLS tests. The constructor makes a
 * folder, a key and a self-signed certificate, and Issue() signs server certificates with that
 * same key pair, which stays in memory while only the authority's certificate goes to disk. Both
 * go through MakeCert and WritePem. The destructor deletes the folder, so issued paths hold only
 * while the TestCa lives.
 */
#include "support/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vexo::testing {

// Owns both OpenSSL objects; the free functions accept null, so a half-built authority can be
// destroyed too.
struct TestCa::Keys {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ~Keys() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

namespace {

// Shared by every authority in the process and advanced without a lock, so certificates must be
// made on one thread at a time.
long g_serial = 1;

bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    // A non-null cert selects the certificate and key is ignored; otherwise the key is written
    // unencrypted, since no cipher is passed.
    const bool ok = cert != nullptr
                        ? PEM_write_X509(f, cert) == 1
                        : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose comes first so the file is closed even after a failed write, and a failed final flush
    // counts as failure.
    return std::fclose(f) == 0 && ok;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so ext is freed whether or not it was added.
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` named `cn`, signed by issuerKey (self-signed when issuer is null).
X509* MakeCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey, long fromS,
               long toS, bool isCa, const std::string& altNames) {
    X509* cert = X509_new();
    if (cert == nullptr)
        return nullptr;
    // The field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), g_serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), fromS);
    X509_gmtime_adj(X509_getm_notAfter(cert), toS);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : cert;
    bool ok = AddExtension(cert, signer, NID_basic_constraints,
                           isCa ? "critical,CA:TRUE" : "critical,CA:FALSE");
    ok = ok && AddExtension(cert, signer, NID_key_usage,
                            isCa ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    if (!isCa && !altNames.empty())
        ok = ok && AddExtension(cert, signer, NID_subject_alt_name, altNames);
    // Signing comes last because the signature covers every field set above; it returns the
    // signature's length, or 0 on failure.
    ok = ok && X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0;
    if (!ok) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

}  // namespace

TestCa::TestCa(const std::string& name) {
    char pattern[] = "/tmp/vexo-tls-XXXXXX";
    // On failure dir_ stays empty, so the destructor removes nothing.
    if (mkdtemp(pattern) == nullptr)
        return;
    dir_ = pattern;
    keys_ = new Keys;
    keys_->key = EVP_EC_gen("P-256");
    if (keys_->key == nullptr)
        return;
    keys_->cert = MakeCert(keys_->key, name, nullptr, nullptr, -3600, 86400 * 30, true, "");
    caFile_ = dir_ + "/ca.crt";
    ok_ = keys_->cert != nullptr && WritePem(caFile_, keys_->cert, nullptr);
}

TestCa::~TestCa() {
    delete keys_;
    if (!dir_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

IssuedCert TestCa::Issue(const std::string& stem, const std::vector<std::string>& dnsNames,
                         const std::vector<std::string>& ips, long fromS, long toS) const {
    if (!ok_)
        return {};
    std::string alt;
    for (const std::string& n : dnsNames)
        alt += (alt.empty() ? "DNS:" : ",DNS:") + n;
    for (const std::string& ip : ips)
        alt += (alt.empty() ? "IP:" : ",IP:") + ip;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr)
        return {};
    X509* cert = MakeCert(key, dnsNames.empty() ? "server" : dnsNames[0], keys_->cert, keys_->key,
                          fromS, toS, false, alt);
    // Reusing a stem overwrites the earlier pair.
    IssuedCert out{dir_ + "/" + stem + ".crt", dir_ + "/" + stem + ".key"};
    const bool ok = cert != nullptr && WritePem(out.certFile, cert, nullptr) &&
                    WritePem(out.keyFile, nullptr, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok ? out : IssuedCert{};
}

}  // namespace vexo::testing
