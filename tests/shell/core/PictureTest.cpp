/*
 * Checks that pictures are recognised by their first bytes, loaded from a byte string and saved
 * again. Detection runs over hand-made headers that hold little more than a signature, while
 * loading uses real images encoded in memory by Qt. The last test takes one picture through failed
 * loads and then an empty one, so the order of its steps matters.
 */
#include "shell/core/Picture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>

namespace {

// Bytes after the given ones are filled with 0x11 rather than zero, so the filler can't complete a
// signature that contains zeros. The list must not be longer than size, since the copy doesn't
// check it.
std::string header(std::initializer_list<unsigned char> first, std::size_t size = 64) {
  std::string b(size, '\x11');
  std::size_t i = 0;
  for (unsigned char c : first) b[i++] = static_cast<char>(c);
  return b;
}

struct DetectCase {
  const char* name;
  std::string bytes;
  std::optional<TPictureClass> expected;
};

// An enhanced metafile is known by two marks: the first word is 1 and the signature stands at
// offset 40. It fills bytes 40 to 43, so at least 44 bytes are needed to see it.
std::string emfHeader() {
  std::string b = header({1, 0, 0, 0});
  const unsigned char sig[4] = {0x20, 0x45, 0x4D, 0x46};  // " EMF" read as a little-endian word
  for (int i = 0; i < 4; ++i) b[40 + i] = static_cast<char>(sig[i]);
  return b;
}

// Most formats have a near miss beside them: one byte less, a wrong last signature byte, the other
// byte order's mark or lower-case letters. A loosened comparison would fail on those rows.
const std::vector<DetectCase> kDetectCases = {
    {"bitmap_44_bytes", header({'B', 'M'}, 44), TPictureClass::Bitmap},
    {"bitmap_43_bytes", header({'B', 'M'}, 43), std::nullopt},
    {"tiff_intel", header({'I', 'I', 0x2A, 0x00}), TPictureClass::TIFF},
    {"tiff_motorola", header({'M', 'M', 0x00, 0x2A}), TPictureClass::TIFF},
    {"ii_without_tiff_mark", header({'I', 'I', 0x2B, 0x00}), std::nullopt},
    {"mm_with_intel_mark", header({'M', 'M', 0x2A, 0x00}), std::nullopt},
    {"jpeg", header({0xFF, 0xD8, 0xFF, 0xE0}), TPictureClass::JPEG},
    {"png", header({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), TPictureClass::PNG},
    {"png_damaged_signature", header({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0B}), std::nullopt},
    {"placeable_metafile", header({0xD7, 0xCD, 0xC6, 0x9A}), TPictureClass::Metafile},
    {"enhanced_metafile", emfHeader(), TPictureClass::Metafile},
    {"gif", header({'G', 'I', 'F', '8', '9', 'a'}), TPictureClass::GIF},
    {"gif_lower_case", header({'g', 'i', 'f', '8'}), std::nullopt},
    {"icon", header({0, 0, 1, 0}), TPictureClass::Icon},
    {"text", std::string(100, 'x'), std::nullopt},
};

class DetectPictureClass : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectPictureClass, ChoosesFromFirstBytes) {
  const DetectCase& c = GetParam();
  TPictureClass got = TPictureClass::Bitmap;
  const bool found = detectPictureClass(c.bytes.data(), c.bytes.size(), got);
  EXPECT_EQ(found, c.expected.has_value());
  // The class is compared only when both sides have one; reading an empty optional would be
  // undefined.
  if (c.expected && found) {
    EXPECT_EQ(got, *c.expected);
  }
}

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DetectPictureClass, testing::ValuesIn(kDetectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The sides differ, 5 by 3, so a swapped width and height would show in the size checks.
std::string written(const char* format) {
  QImage image(5, 3, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // ASSERT_TRUE can't be used here because it returns without a value. The message names the
  // format, which helps when a Qt image plugin is not installed.
  EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
  return bytes.toStdString();
}

// A 1x1 GIF with a comment block, which makes it long enough to be recognised.
const std::string kGif = [] {
  // The array has 46 bytes, 11 of them in the comment block; without that block only 35 would be
  // left.
  const unsigned char bytes[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,             // screen
                                 0xFF, 0xFF, 0xFF, 0, 0, 0,                                       // colours
                                 '!', 0xFE, 7, 'c', 'o', 'm', 'm', 'e', 'n', 't', 0,              // comment
                                 ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';'};          // image
  // The length is passed because the data contains zeros, at which a plain C string would end.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}();

TEST(PictureTest, LoadsEverySupportedFormatAndSavesItsOwnBytes) {
  const struct {
    const char* format;
    TPictureClass cls;
  } formats[] = {{"bmp", TPictureClass::Bitmap}, {"jpeg", TPictureClass::JPEG}, {"png", TPictureClass::PNG},
                 {"tiff", TPictureClass::TIFF},  {"ico", TPictureClass::Icon}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.format);
    const std::string bytes = written(f.format);
    TPicture picture;
    loadPictureFromStream(bytes, picture);
    EXPECT_EQ(picture.pictureClass(), f.cls);
    EXPECT_EQ(picture.image().size(), QSize(5, 3));
    std::string saved;
    savePictureToStream(picture, saved);
    // Equal bytes show that saving returns the loaded data. Encoding the image again could change
    // it, above all for JPEG.
    EXPECT_EQ(saved, bytes);
  }
  // GIF stands apart from the loop because Qt reads this format but doesn't write it.
  TPicture gif;
  loadPictureFromStream(kGif, gif);
  EXPECT_EQ(gif.pictureClass(), TPictureClass::GIF);
  EXPECT_EQ(gif.image().size(), QSize(1, 1));
}

TEST(PictureTest, EmptyStreamClearsAndBadBytesLeaveThePicture) {
  TPicture picture;
  loadPictureFromStream(written("png"), picture);
  ASSERT_FALSE(picture.isEmpty());

  // EXPECT_THROW checks only the type, so the message needs a try block. FAIL leaves the test if
  // nothing is thrown.
  try {
    loadPictureFromStream(std::string(60, 'x'), picture);
    FAIL() << "no error";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Invalid image type");
  }
  // A PNG signature over damaged data, and a metafile, which nothing here draws.
  EXPECT_THROW(loadPictureFromStream(header({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), picture),
               EInvalidGraphic);
  EXPECT_THROW(loadPictureFromStream(header({0xD7, 0xCD, 0xC6, 0x9A}), picture), EInvalidGraphic);
  // After three failed loads the first PNG must still be there, so a load may replace the picture
  // only once decoding has succeeded.
  EXPECT_EQ(picture.pictureClass(), TPictureClass::PNG);
  EXPECT_EQ(picture.image().size(), QSize(5, 3));

  // An empty stream is not an error: it clears the picture.
  loadPictureFromStream("", picture);
  EXPECT_TRUE(picture.isEmpty());
  EXPECT_TRUE(picture.image().isNull());
  // Saving an empty picture leaves the target string as it was instead of emptying it.
  std::string saved = "kept";
  savePictureToStream(picture, saved);
  EXPECT_EQ(saved, "kept");
}

}  // namespace
