/*
 * Checks the compiled-in deployment constants for their form, not for particular values. Endpoint
 * settings may be empty, in which case their checks are skipped, but the crash handler name and
 * the public key must be present. The key is examined twice, first as text line by line and then
 * by letting OpenSSL parse it.
 */
#include "deployment/cell_signature_key.h"
#include "deployment/service_endpoints.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>

namespace tamsor {
namespace {

// The deployment values are empty unless configured; when configured they must
// have the fixed form.
TEST(ServiceEndpointsTest, deploymentValuesAreEmptyOrWellFormed)
{
    if (!updateEndpoint.isEmpty()) {
        EXPECT_TRUE(updateEndpoint.startsWith(QLatin1String("https://")));
        EXPECT_TRUE(updateEndpoint.endsWith(QLatin1String("/api/update")));
    }
    if (!accountPortalUrl.isEmpty()) {
        EXPECT_EQ(accountPortalUrl.scheme(), QLatin1String("https"));
        EXPECT_TRUE(accountPortalUrl.path().endsWith(QLatin1Char('/')));
    }
    if (!crashReportProjectId.isEmpty()) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(crashReportProjectId).hasMatch());
    }
    if (!crashReportKey.isEmpty()) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(crashReportKey).hasMatch());
    }
    // Only the beginning is compared, so a platform suffix such as ".exe" may follow.
    EXPECT_TRUE(crashHandlerExecutable.startsWith(QLatin1String("crashpad_handler")));
}

TEST(ServiceEndpointsTest, publicKeyIsAPemBlockOfTheFixedShape)
{
    // The length follows from the lines with their line feeds: 27 for the header, 6 * 65 for the
    // full lines, 9 for the short one and 25 for the footer give 451.
    ASSERT_EQ(std::strlen(cellSignaturePublicKey), 451u);
    const QStringList lines = QString::fromLatin1(cellSignaturePublicKey).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 10); // nine lines, each ended by a line feed
    EXPECT_EQ(lines.front(), QLatin1String("-----BEGIN PUBLIC KEY-----"));
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(lines[i].size(), 64);
    EXPECT_EQ(lines[7].size(), 8);
    EXPECT_EQ(lines[8], QLatin1String("-----END PUBLIC KEY-----"));
    EXPECT_TRUE(lines[9].isEmpty());

    // A length of -1 makes OpenSSL measure the text with strlen. The BIO reads the array in place,
    // without copying it.
    BIO* bio = BIO_new_mem_buf(cellSignaturePublicKey, -1);
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    EVP_PKEY_free(key);
    BIO_free(bio);
}

} // namespace
} // namespace tamsor
