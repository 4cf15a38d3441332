#pragma once

// The plain-text summary of a project ("Import Summary" page): general
// settings, source and target, data sources, data targets and mapping, one
// line each. Secrets never show: members named "saslpwd" or "password" (any
// letter case) of the JSON texts are masked.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class ProjectModel;

// The summary lines of the project as its grids hold it now (the document is
// built without a file name and without counting).
std::vector<std::string> writeProjectSummary(const ProjectModel& project);

// Adds the lines of a "children" array to `lines`, each with the indent in
// front, and the lines of deeper levels with the indent two blanks longer.
void writeMappingLines(const nlohmann::ordered_json& children, std::vector<std::string>& lines,
                       const std::string& indent);

// A copy of a JSON value whose "saslpwd" and "password" members (any letter
// case, at any depth) hold "*****" in place of a value that is not null.
nlohmann::ordered_json maskSecrets(const nlohmann::ordered_json& value);
