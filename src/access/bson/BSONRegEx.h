#pragma once

// A BSON regular expression: a pattern and its option flags.

#include <string>

#include "access/bson/BSONTypesFwd.h"
#include "access/bson/Variant.h"

class TBSONRegEx : public TInterfacedObject {
 public:
  TBSONRegEx() = default;
  ~TBSONRegEx() override;

  // The pattern set, then SetOptions(options).
  static IBSONRegEx NewFrom(std::string pattern, const std::string& options = {});

  void SetCaseInsensitive_I(bool v) noexcept { FCaseInsensitive_I = v; }
  void SetDotAll_S(bool v) noexcept { FDotAll_S = v; }
  void SetVerbose_X(bool v) noexcept { FVerbose_X = v; }
  void SetMultiline_M(bool v) noexcept { FMultiline_M = v; }
  void SetPattern(std::string v) { FPattern = std::move(v); }
  void SetLocaleDependent_L(bool v) noexcept { FLocaleDependent_L = v; }
  void SetUnicode_U(bool v) noexcept { FUnicode_U = v; }
  bool GetCaseInsensitive_I() const noexcept { return FCaseInsensitive_I; }
  bool GetDotAll_S() const noexcept { return FDotAll_S; }
  bool GetVerbose_X() const noexcept { return FVerbose_X; }
  bool GetMultiline_M() const noexcept { return FMultiline_M; }
  const std::string& GetPattern() const noexcept { return FPattern; }
  bool GetLocaleDependent_L() const noexcept { return FLocaleDependent_L; }
  bool GetUnicode_U() const noexcept { return FUnicode_U; }
  // The letters of the flags set, lower case, in the order i, l, m, s, u, x.
  std::string GetOptions() const;
  // Sets the flag of each letter (either case: i l m s u x); flags not named
  // keep their value; any other character raises EBSONUnrecognizedRegExOption
  // (the letters before it stay applied).
  void SetOptions(const std::string& options);

 private:
  bool FDotAll_S = false;
  bool FMultiline_M = false;
  bool FVerbose_X = false;
  bool FCaseInsensitive_I = false;
  std::string FPattern;
  bool FUnicode_U = false;
  bool FLocaleDependent_L = false;
};
