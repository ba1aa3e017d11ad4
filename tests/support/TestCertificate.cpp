/*
 * Makes P-256 certificates for TLS tests, in memory. Each factory goes the same way: draft() sets
 * key, serial, dates and subject, the factory adds issuer and extensions, and finish() signs and
 * converts the result to PEM and Qt objects. The signature covers the names and extensions, so
 * finish() must come last. create() and createAuthority() sign with the new key itself, issue()
 * with the authority's. Failures of the checked steps come out as std::runtime_error.
 */
#include "tests/support/TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace Corvanti::Testing {

namespace {
template <typename T, void (*Free)(T *)>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so the bytes are copied before the BIO is freed.
    return QByteArray(data, static_cast<int>(len));
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Values such as "hash" and "keyid" are worked out from the subject and issuer certificates
    // given here.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("certificate extension failed");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

struct Draft {
    PKey key;
    Cert cert;
};

// A fresh P-256 key and an unsigned certificate valid from an hour ago for a week.
Draft draft(const QByteArray &commonName)
{
    Draft d{PKey(EVP_EC_gen("P-256")), Cert(X509_new())};
    if (!d.key)
        throw std::runtime_error("key generation failed");
    X509 *cert = d.cert.get();
    // Versions count from zero: 2 is X.509 v3, which extensions need.
    X509_set_version(cert, 2);
    static std::atomic<long> serial{1};
    // The low 23 bits of the clock go above a counter byte: 5 and 3 give 5 * 256 + 3 = 1283. The
    // largest is 2147483647, which fits a 32-bit long. Certificates made in the same millisecond
    // differ until the counter byte wraps after 256.
    ASN1_INTEGER_set(X509_get_serialNumber(cert),
                     static_cast<long>(QDateTime::currentMSecsSinceEpoch() & 0x7fffff) * 256 + (serial++ & 0xff));
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, d.key.get());
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0);
    return d;
}

TestCertificate finish(const Draft &d, EVP_PKEY *signer)
{
    if (!X509_sign(d.cert.get(), signer, EVP_sha256()))
        throw std::runtime_error("certificate signing failed");
    TestCertificate out;
    Bio certBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certBio.get(), d.cert.get());
    out.certificatePem = bioText(certBio.get());
    Bio keyBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyBio.get(), d.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    out.keyPem = bioText(keyBio.get());
    out.certificate = QSslCertificate(out.certificatePem, QSsl::Pem);
    out.key = QSslKey(out.keyPem, QSsl::Ec, QSsl::Pem);
    if (out.certificate.isNull() || out.key.isNull())
        throw std::runtime_error("Qt could not read the test certificate");
    return out;
}
} // namespace

TestCertificate TestCertificate::create(const QByteArray &commonName)
{
    Draft d = draft(commonName);
    X509 *cert = d.cert.get();
    // The subject is its own issuer, matching the signature by the certificate's own key.
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert, cert, NID_ext_key_usage, "serverAuth");
    addExtension(cert, cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    return finish(d, d.key.get());
}

TestCertificate TestCertificate::createAuthority(const QByteArray &commonName)
{
    Draft d = draft(commonName);
    X509 *cert = d.cert.get();
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The hash is taken of the public key, which draft() has set already; issue() refers to this
    // identifier.
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    return finish(d, d.key.get());
}

TestCertificate TestCertificate::issue(const TestCertificate &authority, const QByteArray &altNames,
                                       const QByteArray &commonName)
{
    Bio caCertBio(BIO_new_mem_buf(authority.certificatePem.constData(), int(authority.certificatePem.size())));
    Cert caCert(PEM_read_bio_X509(caCertBio.get(), nullptr, nullptr, nullptr));
    Bio caKeyBio(BIO_new_mem_buf(authority.keyPem.constData(), int(authority.keyPem.size())));
    PKey caKey(PEM_read_bio_PrivateKey(caKeyBio.get(), nullptr, nullptr, nullptr));
    if (!caCert || !caKey)
        throw std::runtime_error("unreadable test authority");
    Draft d = draft(commonName);
    X509 *cert = d.cert.get();
    X509_set_issuer_name(cert, X509_get_subject_name(caCert.get()));
    addExtension(cert, caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, caCert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert, caCert.get(), NID_ext_key_usage, "serverAuth");
    // "always" makes this fail when the authority has no subject key identifier; createAuthority()
    // adds one.
    addExtension(cert, caCert.get(), NID_authority_key_identifier, "keyid:always");
    addExtension(cert, caCert.get(), NID_subject_alt_name, altNames.constData());
    // Signed with the authority's key, while keyPem holds the new certificate's own.
    return finish(d, caKey.get());
}

const TestCertificate &TestCertificate::shared()
{
    // Made on the first call and kept; if several threads come first together, one builds it while
    // the others wait.
    static const TestCertificate cert = create();
    return cert;
}

} // namespace Corvanti::Testing
