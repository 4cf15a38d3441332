#pragma once

#include <string>

class QWidget;

// A window's size and position in the settings store, under its own key
// ("Main", "connlist", "project", ...): the group of that name, value
// "geometry". Restoring a key that holds nothing leaves the window as it is.
void restoreFormPlacement(QWidget& window, const std::string& key);
void saveFormPlacement(const QWidget& window, const std::string& key);
