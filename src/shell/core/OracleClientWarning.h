#pragma once

#include <string>

// The start-up warning for machines without the Oracle client library:
// Oracle connections load that library at run time, so without it they all
// fail. The warning is shown while the setting bit64Warn is True; answering
// No to its last line turns it off for later starts.

// Whether the warning is due: bit64Warn is set and no Oracle client library
// can be loaded.
bool oracleClientWarningDue();

// The warning's text: six lines separated by "\n".
std::string oracleClientWarningText();

// Takes the user's answer to "Would you like to show this warning message
// again?": No sets bit64Warn to False (stored with the next settings save).
void oracleClientWarningAnswered(bool showAgain);
