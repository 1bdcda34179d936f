#include "crypto/base64.h"

#include <gtest/gtest.h>

namespace tamsor {
namespace {

TEST(Base64Test, alphabetIsTheStandardOneInOrder)
{
    ASSERT_EQ(base64Alphabet.size(), 64u);
    EXPECT_EQ(base64Alphabet.substr(0, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(base64Alphabet.substr(26, 26), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(base64Alphabet.substr(52), "0123456789+/");
}

TEST(Base64Test, decodesWholeAndPartialGroups)
{
    const std::pair<const char*, QByteArray> cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWE", "Ma"},
        {"TQ", "M"},
        {"T", ""},
        {"+/+/", QByteArray::fromHex("fbffbf")},
        {"aGVsbG8gd29ybGQ=", "hello world"},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(base64Decode(text), bytes) << text;
}

TEST(Base64Test, stopsAtFirstPaddingOrCharacterOutsideTheAlphabet)
{
    EXPECT_EQ(base64Decode("TWFu=TWFu"), "Man");
    EXPECT_EQ(base64Decode("TWFu TWFu"), "Man");
    EXPECT_EQ(base64Decode("TWFu\nTWFu"), "Man");
    EXPECT_EQ(base64Decode("TWFu-TWFu"), "Man");
    EXPECT_EQ(base64Decode("TWFuTQ\xc3\xa9TWFu"), "ManM");
}

TEST(Base64Test, aSignatureOfTwoHundredFiftySixBytesKeepsItsLastByte)
{
    QByteArray signature(256, '\0');
    for (int i = 0; i < signature.size(); ++i)
        signature[i] = static_cast<char>(255 - i);
    const QByteArray text = signature.toBase64();
    EXPECT_EQ(base64Decode(std::string_view(text.constData(), text.size())), signature);
}

TEST(Base64Test, encodesAsTheStandardPaddedFormAndDecodesBack)
{
    EXPECT_EQ(base64Encode("Man"), "TWFu");
    EXPECT_EQ(base64Encode("Ma"), "TWE=");
    EXPECT_EQ(base64Encode("M"), "TQ==");
    EXPECT_EQ(base64Encode(""), "");
    // Every length modulo three and every byte value, against Qt's encoder.
    QByteArray bytes;
    for (int i = 0; i < 260; ++i) {
        bytes.append(static_cast<char>(255 - i));
        const std::string text = base64Encode(bytes);
        ASSERT_EQ(QByteArray::fromStdString(text), bytes.toBase64()) << i;
        ASSERT_EQ(base64Decode(text), bytes) << i;
    }
}

} // namespace
} // namespace tamsor
