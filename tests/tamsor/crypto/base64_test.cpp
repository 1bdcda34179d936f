/*
 * Checks the base64 alphabet, a decoder that takes text with or without padding, and two encoder
 * forms, one for a byte string and one for a pointer with a count. The encoders are held against
 * fixed vectors, Qt's encoder and each other, and their output is decoded again to compare it with
 * the input.
 */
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
    // Only whole bytes come out: "TWE" carries 18 bits and gives two, while "T" has just 6 and
    // gives none. "+/+/" is 62, 63, 62, 63, whose bits regroup to fb ff bf.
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
    // The stop falls inside a group: "TQ" holds 12 bits, so M is still delivered and the four bits
    // left over are dropped.
    EXPECT_EQ(base64Decode("TWFuTQ\xc3\xa9TWFu"), "ManM");
}

TEST(Base64Test, aSignatureOfTwoHundredFiftySixBytesKeepsItsLastByte)
{
    QByteArray signature(256, '\0');
    // 256 is 85 groups of three and one byte more. That last byte is 255 - 255 = 0, so a decoder
    // that lost the partial group or trimmed zeros would show up.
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

std::string encodeCounted(std::string_view bytes)
{
    return base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
}

TEST(Base64Test, countedBytesEncodeTheRfcVectorsAndEveryByteValue)
{
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors)
        EXPECT_EQ(encodeCounted(bytes), text) << bytes;
    EXPECT_EQ(base64Encode(nullptr, 0), "");

    // Three bytes of ones give index 63 four times. 0x80 0xfe splits into 32, 15 and 56, which is
    // "gP4" and one pad; sign-extended bytes would spoil these indexes.
    const std::uint8_t high[] = {0xff, 0xff, 0xff, 0x80, 0xfe};
    EXPECT_EQ(base64Encode(high, 3), "////");
    EXPECT_EQ(base64Encode(high + 3, 2), "gP4=");

    // The count alone ends the data: zero bytes inside are encoded.
    const std::uint8_t zeros[] = {'a', 0, 0, 'b', 0};
    EXPECT_EQ(base64Encode(zeros, 5), "YQAAYgA=");
    EXPECT_EQ(base64Decode(base64Encode(zeros, 5)), QByteArray(reinterpret_cast<const char*>(zeros), 5));

    // Bytes 0x80 to 0xFF and a long run come back through the decoder, on one line.
    std::vector<std::uint8_t> bytes;
    // 3000 divides by three, so the text is exactly 4000 characters with no padding.
    for (int i = 0; i < 3000; ++i)
        bytes.push_back(static_cast<std::uint8_t>(0x80 + i % 128));
    const std::string text = base64Encode(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(text.size(), 4000u);
    EXPECT_EQ(text.find_first_of("\r\n "), std::string::npos);
    EXPECT_EQ(base64Decode(text), QByteArray(reinterpret_cast<const char*>(bytes.data()), 3000));
    EXPECT_EQ(text, base64Encode(QByteArray(reinterpret_cast<const char*>(bytes.data()), 3000)));
}

} // namespace
} // namespace tamsor
