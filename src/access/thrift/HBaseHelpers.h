#pragma once

// HBase column names, filter text and the band layout of HBase grids, in
// which every column family is a band and every qualifier a column in it.

#include <string>
#include <string_view>

#include "access/bson/TextEncoding.h"
#include "access/thrift/TextUtil.h"

// Splits "family:qualifier" at its first colon (both parts trimmed; further
// colons stay in the qualifier). Without a colon the family is the name as
// given. An empty qualifier becomes the family.
void splitHBaseColumnName(const std::string& name, std::string& family, std::string& qualifier);

// Row keys and qualifiers are bytes. A grid shows one as its text when that
// text gives exactly the same bytes back (in the connection's encoding),
// holds no control character and does not start with "&base64;"; with
// `keepBlanks` false (qualifiers, whose captions are trimmed) it must not
// start or end with white space either. Any other name is shown as the
// binary values are, "&base64;" and the Base64 of its bytes, so that the
// text always leads back to the bytes it was read from.
std::string hbaseNameText(const std::string& bytes, TTextEncoding encoding, bool keepBlanks);
// The bytes of a name as hbaseNameText shows it, or as the user typed it:
// "&base64;" text (any case) gives the decoded bytes, any other text its
// bytes in the encoding (ETextEncodingError when the encoding cannot hold
// it).
std::string hbaseNameBytes(const std::string& text, TTextEncoding encoding);

// Column captions. A band is captioned with its family; its own column (the
// cell with an empty qualifier, "f:" or a bare "f") is captioned with the
// family too. A qualifier equal to the family's name (letter case ignored),
// or starting with the family's name and ":", is captioned "family:qualifier"
// so that it stays apart from the family's own column.
//
// The caption of a qualifier's column in its family's band; an empty
// qualifier gives the family's own column.
std::string hbaseColumnCaption(const std::string& family, const std::string& qualifier);
// The qualifier a column of a band stands for: empty for the family's own
// column.
std::string hbaseColumnQualifier(const std::string& bandCaption, const std::string& columnCaption);
// The band and column captions of a cell's column name bytes: the family is
// the text before the name's first ":" (trimmed), the qualifier every byte
// after it, shown by hbaseNameText (qualifiers "q" and "Q" stay two columns).
void hbaseCellCaptions(const std::string& name, TTextEncoding encoding, std::string& family,
                       std::string& caption);

// Brings a user's filter into the form of the HBase filter language: CR LF
// pairs become blanks and the words of the language, standing between blanks,
// are raised to upper case. A blank filter gives empty text.
void normalizeHBaseFilter(const std::string& filter, std::string& normalised);

// The band layout routines work on any grid type that offers
//   int bandCount() const;            std::string bandCaption(int band) const;
//   int columnCount() const;          std::string columnCaption(int column) const;
//   int columnBand(int column) const; (the band index of a column)

// Index of the first band whose caption equals `caption` (letter case
// ignored), or -1.
template <class Grid>
int findGridBand(const Grid& grid, std::string_view caption) {
  for (int band = 0; band < grid.bandCount(); ++band)
    if (rudo::thrift::detail::sameText(grid.bandCaption(band), caption)) return band;
  return -1;
}

// Index of the first column captioned `columnCaption` inside a band captioned
// `bandCaption` (letter case ignored in both), or -1.
template <class Grid>
int findGridBandColumn(const Grid& grid, std::string_view bandCaption, std::string_view columnCaption) {
  for (int column = 0; column < grid.columnCount(); ++column) {
    if (!rudo::thrift::detail::sameText(grid.columnCaption(column), columnCaption)) continue;
    const int band = grid.columnBand(column);
    if (band >= 0 && band < grid.bandCount() &&
        rudo::thrift::detail::sameText(grid.bandCaption(band), bandCaption))
      return column;
  }
  return -1;
}
