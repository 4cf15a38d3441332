/*
 * Translates between option letters and one flag per letter, with GetOptions writing them in the
 * alphabetical order that BSON prescribes.
 */
#include "access/bson/BSONRegEx.h"

#include "access/bson/MongoException.h"

TBSONRegEx::~TBSONRegEx() = default;

IBSONRegEx TBSONRegEx::NewFrom(std::string pattern, const std::string& options) {
  auto re = std::make_shared<TBSONRegEx>();
  re->SetPattern(std::move(pattern));
  // An unknown letter raises here, before re is returned, so the caller gets no partly set object.
  re->SetOptions(options);
  return re;
}

// The order, case and repetition of the input are not kept: "XmIm" set on a fresh object comes
// back as "imx".
std::string TBSONRegEx::GetOptions() const {
  std::string s;
  if (FCaseInsensitive_I) s += 'i';
  if (FLocaleDependent_L) s += 'l';
  if (FMultiline_M) s += 'm';
  if (FDotAll_S) s += 's';
  if (FUnicode_U) s += 'u';
  if (FVerbose_X) s += 'x';
  return s;
}

void TBSONRegEx::SetOptions(const std::string& options) {
  for (char c : options) {
    switch (c) {
      case 'i':
      case 'I':
        FCaseInsensitive_I = true;
        break;
      case 'l':
      case 'L':
        FLocaleDependent_L = true;
        break;
      case 'm':
      case 'M':
        FMultiline_M = true;
        break;
      case 's':
      case 'S':
        FDotAll_S = true;
        break;
      case 'u':
      case 'U':
        FUnicode_U = true;
        break;
      case 'x':
      case 'X':
        FVerbose_X = true;
        break;
      default:
        throw EBSONUnrecognizedRegExOption(std::string("Unrecognized regex flag \"") + c + "\".");
    }
  }
}
