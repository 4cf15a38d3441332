#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

// Where a reading of a view through its pages stands: the key and document
// id of the last row read. A page after it starts at that key and id
// (startkey, startkey_docid) instead of at an offset, so that rows another
// client adds or removes before it neither hide an unread row nor show a
// row twice; the rows of that key and id read before (a document may emit
// several) are passed over, as often as they were read.
class TCouchViewPlace {
 public:
  // Whether a row was read yet.
  bool started() const { return !FLast.is_null(); }
  // The view parameters of the next page: the given ones without an
  // offset or a start of their own, with the place's start after them.
  std::string parameters(const std::string& given) const;
  // The rows a page must ask for to bring `rows` rows after the place: the
  // rows read at the place itself come first and are passed over.
  int64_t ask(int64_t rows) const;
  // Call before the rows of each page.
  void beginPage();
  // False when the row was read before and is passed over; else the row
  // becomes the place and true is given.
  bool take(const nlohmann::ordered_json& row);

 private:
  nlohmann::ordered_json FLast;                   // {"key", "id"} of the last row read
  std::map<std::string, int64_t> FReadAtLastKey;  // its id as read at its key, and how often
  std::map<std::string, int64_t> FPassOver;       // the page's rows still to pass over
};
