// The gateway's certificate, checked here in full for the Schannel session, whose own check is
// turned off (wine's checks nothing, accepts a chain it could not complete and matches no IP
// address): the chain, then the dates, then the name, each told by a message of its own.
#include "tls_schannel.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "oslayer.h"
#include "tls_pin.h"

namespace {
// The SSL policy's checks left out (wininet's values): each is checked by hand.
constexpr DWORD IGNORE_UNKNOWN_CA = 0x00000100, IGNORE_CN_INVALID = 0x00001000,
                IGNORE_DATE_INVALID = 0x00002000;

// The certificates of a PEM file (or one DER certificate) into a new memory store.
HCERTSTORE load_ca(gateway_link* l, const tls_file& ca)
{
    std::string text;
    if (tls_read_named(l, ca, text) != 0) return nullptr;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (!store) {
        tls_fail(l, LINKSTEP_TLS_FILE, GetLastError(), "no memory");
        return nullptr;
    }
    const char* begin = "-----BEGIN CERTIFICATE-----";
    const char* end = "-----END CERTIFICATE-----";
    int count = 0;
    for (size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
        size_t stop = text.find(end, at);
        if (stop == std::string::npos) break;
        stop += strlen(end);
        DWORD size = 0;
        if (!CryptStringToBinaryA(text.data() + at, (DWORD)(stop - at), CRYPT_STRING_BASE64HEADER,
                                  nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (CryptStringToBinaryA(text.data() + at, (DWORD)(stop - at), CRYPT_STRING_BASE64HEADER,
                                 der.data(), &size, nullptr, nullptr) &&
            CertAddEncodedCertificateToStore(store, CERT_ENCODINGS, der.data(), size,
                                             CERT_STORE_ADD_USE_EXISTING, nullptr))
            ++count;
    }
    if (count == 0 && text.find(begin) == std::string::npos &&
        CertAddEncodedCertificateToStore(store, CERT_ENCODINGS, (const BYTE*)text.data(),
                                         (DWORD)text.size(), CERT_STORE_ADD_USE_EXISTING, nullptr))
        ++count;
    if (count == 0) {
        CertCloseStore(store, 0);
        tls_file_failure(l, ca, "no certificate in it");
        return nullptr;
    }
    return store;
}

// Whether the certificate's subject alternative names hold the address.
bool ip_in_certificate(PCCERT_CONTEXT cert, const os_address& addr)
{
    PCERT_EXTENSION ext = CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension,
                                            cert->pCertInfo->rgExtension);
    if (!ext) return false;
    CERT_ALT_NAME_INFO* info = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(CERT_ENCODINGS, X509_ALTERNATE_NAME, ext->Value.pbData,
                             ext->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &size))
        return false;
    size_t want = addr.family == OS_IPV4 ? 4 : 16;
    bool found = false;
    for (DWORD i = 0; i < info->cAltEntry && !found; ++i) {
        const CERT_ALT_NAME_ENTRY& e = info->rgAltEntry[i];
        found = e.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && e.IPAddress.cbData == want &&
                memcmp(e.IPAddress.pbData, addr.bytes, want) == 0;
    }
    LocalFree(info);
    return found;
}

bool same_as_one_of(PCCERT_CONTEXT cert, HCERTSTORE store)
{
    PCCERT_CONTEXT c = nullptr;
    while ((c = CertEnumCertificatesInStore(store, c)) != nullptr)
        if (CertCompareCertificate(CERT_ENCODINGS, c->pCertInfo, cert->pCertInfo)) {
            CertFreeCertificateContext(c);
            return true;
        }
    return false;
}

// What a check holds until its end: the CA file's certificates, the store the chain is built
// from, the chain.
struct chain_check {
    HCERTSTORE named_ca = nullptr;
    HCERTSTORE extra = nullptr;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
};

// The issuer: the chain, for server authentication, must end at the named CA (or at a trusted
// root when none is named).
int check_chain(gateway_link* l, PCCERT_CONTEXT cert, const tls_file& ca, chain_check& c)
{
    // The chain is built from the named CA and what the gateway sent; the root must be the
    // named CA itself, never a certificate the gateway sent along.
    c.extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    for (HCERTSTORE from : {c.named_ca, cert->hCertStore}) {
        PCCERT_CONTEXT each = nullptr;
        while (c.extra && from && (each = CertEnumCertificatesInStore(from, each)) != nullptr)
            CertAddCertificateContextToStore(c.extra, each, CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof para;
    LPSTR server_auth = (LPSTR)szOID_PKIX_KP_SERVER_AUTH;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = &server_auth;
    char detail[sizeof l->detail];
    if (!CertGetCertificateChain(nullptr, cert, nullptr, c.extra, &para, 0, nullptr, &c.chain) ||
        c.chain->cChain < 1 || c.chain->rgpChain[0]->cElement < 1) {
        tls_status_text((long)GetLastError(), detail, sizeof detail);
        return tls_fail(l, LINKSTEP_TLS_ISSUER, GetLastError(), detail);
    }
    // The dates are checked apart for every certificate of the chain; with a named CA its
    // root is not in the system's store, and that is the one error allowed.
    const DWORD dates = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED |
                        CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    DWORD status = c.chain->TrustStatus.dwErrorStatus;
    DWORD errors = status & ~dates;
    if (c.named_ca) errors &= ~(DWORD)CERT_TRUST_IS_UNTRUSTED_ROOT;
    const CERT_SIMPLE_CHAIN* simple = c.chain->rgpChain[0];
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    bool partial = (status & CERT_TRUST_IS_PARTIAL_CHAIN) != 0;
    if (errors == 0 && !partial && c.chain->cChain == 1 &&
        (!c.named_ca || same_as_one_of(root, c.named_ca)))
        return 0;
    if (!c.named_ca)
        return tls_fail(l, LINKSTEP_TLS_ISSUER, status, "the chain does not end at a trusted root");
    snprintf(detail, sizeof detail, "the chain does not end at the CA of %s", ca.option);
    return tls_fail(l, LINKSTEP_TLS_ISSUER, status, detail);
}

// The dates of every certificate of the chain.
int check_dates(gateway_link* l, const CERT_SIMPLE_CHAIN* simple)
{
    for (DWORD i = 0; i < simple->cElement; ++i) {
        LONG when = CertVerifyTimeValidity(nullptr, simple->rgpElement[i]->pCertContext->pCertInfo);
        if (when != 0)
            return tls_fail(l, LINKSTEP_TLS_DATES, (uint32_t)when,
                            when > 0 ? "certificate has expired" : "certificate is not yet valid");
    }
    return 0;
}

// The name or the address, and what else the system's policy for servers asks of the chain.
int check_name(gateway_link* l, PCCERT_CONTEXT cert, const chain_check& c, const char* name,
               const os_address* addr)
{
    if (addr && !ip_in_certificate(cert, *addr)) return tls_fail(l, LINKSTEP_TLS_NAME, 0, name);
    std::wstring wide(name, name + strlen(name));
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks =
        IGNORE_DATE_INVALID | (c.named_ca ? IGNORE_UNKNOWN_CA : 0) | (addr ? IGNORE_CN_INVALID : 0);
    ssl.pwszServerName = wide.data();
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, c.chain, &policy, &status))
        status.dwError = GetLastError();
    if (status.dwError == (DWORD)CERT_E_CN_NO_MATCH)
        return tls_fail(l, LINKSTEP_TLS_NAME, status.dwError, name);
    if (status.dwError == (DWORD)CERT_E_EXPIRED)
        return tls_fail(l, LINKSTEP_TLS_DATES, status.dwError, "certificate has expired");
    if (status.dwError != 0) {
        char detail[sizeof l->detail];
        tls_status_text((long)status.dwError, detail, sizeof detail);
        return tls_fail(l, LINKSTEP_TLS_ISSUER, status.dwError, detail);
    }
    return 0;
}
} // namespace

bool cert_sha256(PCCERT_CONTEXT cert, unsigned char* md)
{
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
              BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
              BCryptHashData(hash, cert->pbCertEncoded, cert->cbCertEncoded, 0) == 0 &&
              BCryptFinishHash(hash, md, TLS_DIGEST_SIZE, 0) == 0;
    if (hash) BCryptDestroyHash(hash);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

namespace {
// TLSFingerprint: the certificate must be one it names; without a CA file nothing else is
// checked but the certificate's own dates.
int check_pin(gateway_link* l, PCCERT_CONTEXT cert, const char* pins, bool pin_only)
{
    unsigned char md[TLS_DIGEST_SIZE];
    if (!cert_sha256(cert, md)) return tls_fail(l, LINKSTEP_TLS_PIN, 0, "no SHA-256 digest");
    if (tls_match_pin(l, pins, md) != 0) return -1;
    if (!pin_only) return 0;
    LONG when = CertVerifyTimeValidity(nullptr, cert->pCertInfo);
    if (when != 0)
        return tls_fail(l, LINKSTEP_TLS_DATES, (uint32_t)when,
                        when > 0 ? "certificate has expired" : "certificate is not yet valid");
    return 0;
}
} // namespace

int verify_gateway(gateway_link* l, CtxtHandle* ctx, const tls_file& ca, const char* name,
                   const os_address* addr, const char* pins)
{
    PCCERT_CONTEXT cert = nullptr;
    if (QueryContextAttributesA(ctx, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK || !cert)
        return tls_fail(l, LINKSTEP_TLS_ISSUER, 0, "the gateway sent no certificate");
    if (pins[0] && !ca.path[0]) {
        int rc = check_pin(l, cert, pins, true);
        CertFreeCertificateContext(cert);
        return rc;
    }
    chain_check c;
    if (ca.path[0] && !(c.named_ca = load_ca(l, ca))) {
        CertFreeCertificateContext(cert);
        return -1;
    }
    int rc = check_chain(l, cert, ca, c);
    if (rc == 0) rc = check_dates(l, c.chain->rgpChain[0]);
    if (rc == 0) rc = check_name(l, cert, c, name, addr);
    if (rc == 0 && pins[0]) rc = check_pin(l, cert, pins, false);
    if (c.chain) CertFreeCertificateChain(c.chain);
    if (c.named_ca) CertCloseStore(c.named_ca, 0);
    if (c.extra) CertCloseStore(c.extra, 0);
    CertFreeCertificateContext(cert);
    return rc;
}
