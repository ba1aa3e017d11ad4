#pragma once
// A self-signed certificate for 127.0.0.1 and localhost, made when a test asks for it.

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

namespace Corvanti::Testing {

struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QByteArray certificatePem;
    QByteArray keyPem;

    // Digest of the DER form (what thumbprint pinning compares).
    QByteArray sha1() const { return certificate.digest(QCryptographicHash::Sha1); }
    QByteArray sha256() const { return certificate.digest(QCryptographicHash::Sha256); }

    static TestCertificate create(const QByteArray &commonName = "127.0.0.1");
    // A certificate authority of its own (no host names), to sign the certificates of issue().
    static TestCertificate createAuthority(const QByteArray &commonName = "Corvanti Test Root");
    // A server certificate signed by authority, for the names of a subjectAltName list.
    static TestCertificate issue(const TestCertificate &authority,
                                 const QByteArray &altNames = "IP:127.0.0.1,DNS:localhost",
                                 const QByteArray &commonName = "127.0.0.1");
    // The certificate for 127.0.0.1 of this test run, made on first use.
    static const TestCertificate &shared();
};

} // namespace Corvanti::Testing
