#pragma once

// Pictures held as bytes (binary values of documents): recognising the kind
// of picture from the first bytes, loading it, and writing it back.

#include <QImage>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The kinds of picture the value panel shows.
enum class TPictureClass { Bitmap, JPEG, PNG, GIF, TIFF, Metafile, Icon };

// Bytes that hold no picture of a known kind, or a picture that cannot be
// read.
class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A picture: the bytes it was loaded from, in their own format, and the
// image they show. An empty picture holds neither.
class TPicture {
 public:
  bool isEmpty() const { return bytes_.empty(); }
  void clear();
  const QImage& image() const { return image_; }
  TPictureClass pictureClass() const { return class_; }
  const std::string& bytes() const { return bytes_; }

 private:
  friend void loadPictureFromStream(std::string_view stream, TPicture& picture);
  std::string bytes_;
  QImage image_;
  TPictureClass class_ = TPictureClass::Bitmap;
};

// Chooses the picture class from the first bytes of a block; false (and
// `pictureClass` untouched) when the block is shorter than 44 bytes or
// matches no kind.
bool detectPictureClass(const void* block, std::uint64_t size, TPictureClass& pictureClass);

// An empty stream clears the picture. Otherwise the picture takes the image
// held in the stream; raises EInvalidGraphic ("Invalid image type" when the
// bytes match no kind) and leaves the picture as it was when that fails.
void loadPictureFromStream(std::string_view stream, TPicture& picture);

// Appends the picture's bytes, in their own format, to the stream; an empty
// picture writes nothing.
void savePictureToStream(const TPicture& picture, std::string& stream);
