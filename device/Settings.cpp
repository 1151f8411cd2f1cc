/*
 * Gives each settings object its ini file path at construction.
 */
#include "device/Settings.h"

#include "device/Library.h"

TKelvoSettings::TKelvoSettings() : Ini(SettingsPath()) {}
