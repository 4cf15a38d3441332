/*
 * Recognises a picture from its first bytes, decodes it with Qt and keeps the original bytes
 * beside the image. loadPictureFromStream asks detectPictureClass for the class, turns that into a
 * Qt format name through readerFormat, and fills the picture only after the decoding has
 * succeeded. savePictureToStream needs no encoder, since it appends the bytes kept at loading.
 */
#include "shell/core/Picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>

namespace {

std::uint16_t word16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Least significant byte first, whatever the machine's own order: D7 CD C6 9A gives 0x9AC6CDD7.
// The casts come before the shifts because a byte shifted by 24 as a signed int could overflow.
std::uint32_t word32(const unsigned char* p) {
  return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// The Qt image format that reads a class; none for metafiles, which no
// reader on this platform draws.
const char* readerFormat(TPictureClass c) {
  switch (c) {
    case TPictureClass::Bitmap:
      return "bmp";
    case TPictureClass::JPEG:
      return "jpeg";
    case TPictureClass::PNG:
      return "png";
    case TPictureClass::GIF:
      return "gif";
    case TPictureClass::TIFF:
      return "tiff";
    case TPictureClass::Icon:
      return "ico";
    case TPictureClass::Metafile:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

void TPicture::clear() {
  bytes_.clear();
  image_ = QImage();
  class_ = TPictureClass::Bitmap;
}

bool detectPictureClass(const void* block, std::uint64_t size, TPictureClass& pictureClass) {
  // The furthest read below is word32(b + 40), which ends at byte 43, so 44 bytes cover each test.
  if (block == nullptr || size < 44) return false;
  const auto* b = static_cast<const unsigned char*>(block);
  switch (word16(b)) {
    case 0x4949:  // "II"
      if (word16(b + 2) == 0x002A) {
        pictureClass = TPictureClass::TIFF;
        return true;
      }
      return false;
    case 0x4D42:  // "BM"
      pictureClass = TPictureClass::Bitmap;
      return true;
    case 0x4D4D:  // "MM"
      if (word16(b + 2) == 0x2A00) {
        pictureClass = TPictureClass::TIFF;
        return true;
      }
      return false;
    // The file starts with FF D8; word16 puts the second byte on top.
    case 0xD8FF:
      pictureClass = TPictureClass::JPEG;
      return true;
    default:
      break;
  }
  static const unsigned char png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::equal(png, png + 8, b)) {
    pictureClass = TPictureClass::PNG;
  } else if (word32(b) == 0x9AC6CDD7) {  // placeable Windows metafile
    pictureClass = TPictureClass::Metafile;
  } else if (word32(b) == 1 && word32(b + 40) == 0x464D4520) {  // enhanced metafile header
    pictureClass = TPictureClass::Metafile;
  } else if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') {
    pictureClass = TPictureClass::GIF;
  } else if (word16(b + 2) == 1) {
    // The loosest test, as it looks at bytes 2 and 3 only, so it comes after the more specific
    // signatures.
    pictureClass = TPictureClass::Icon;
  } else {
    return false;
  }
  return true;
}

void loadPictureFromStream(std::string_view stream, TPicture& picture) {
  if (stream.empty()) {
    picture.clear();
    return;
  }
  TPictureClass pictureClass;
  if (!detectPictureClass(stream.data(), stream.size(), pictureClass)) throw EInvalidGraphic("Invalid image type");
  const char* format = readerFormat(pictureClass);
  if (format == nullptr) throw EInvalidGraphic("Windows metafile pictures cannot be shown.");

  // fromRawData does not copy, so `stream` must stay alive and unchanged until the reader is done,
  // which this function ensures by decoding before it returns.
  QByteArray raw = QByteArray::fromRawData(stream.data(), static_cast<qsizetype>(stream.size()));
  QBuffer device(&raw);
  device.open(QIODevice::ReadOnly);
  QImageReader reader(&device, format);
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  if (image.isNull()) {
    throw EInvalidGraphic("The " + std::string(format) + " picture cannot be read: " +
                          reader.errorString().toStdString());
  }
  // The copy of the bytes goes first: if it runs out of memory, the old image and class still
  // match the old bytes.
  picture.bytes_.assign(stream);
  picture.image_ = std::move(image);
  picture.class_ = pictureClass;
}

void savePictureToStream(const TPicture& picture, std::string& stream) { stream += picture.bytes(); }
