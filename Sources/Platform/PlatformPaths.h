// Where the plug-in's bundle and the user's settings live on this platform. The bundle is the
// folder "<name>.aaxplugin" that holds the loaded library; settings go to the XDG configuration
// folders. The portable rules built on these answers (folder names, the " Settings" folder beside
// the bundle, creating what is missing) belong to CSystem. Paths are UTF-8 without a trailing
// '/'. Main thread.
#pragma once

#include <string>

namespace kel::platform {

// Environment variable naming the bundle folder outright. Tests and the host harness set it,
// since a test executable is not inside any bundle. A set but empty value means "no bundle".
inline constexpr const char* kBundlePathVariable = "HALMIRA_BUNDLE_PATH";

// Suffix of a bundle folder's name.
inline constexpr const char* kBundleSuffix = ".aaxplugin";

// The bundle folder: the environment override when set, else the bundle that holds the binary
// this code was linked into; empty when there is none. [main thread]
std::string bundlePath();

// The nearest folder above binaryPath whose name ends in kBundleSuffix, or empty. Pure text work
// on an absolute path; separate so that the rule can be tried on any path. [main thread]
std::string bundlePathOfBinary(const std::string& binaryPath);

// Absolute path of the library (or executable) holding this code, through dladdr; empty when the
// loader cannot tell. [main thread]
std::string ownBinaryPath();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config, else the password database's home folder followed by /.config; empty when no
// home is known. [main thread]
std::string userConfigFolder();

// The machine-wide configuration folder: the first absolute entry of $XDG_CONFIG_DIRS, else
// /etc/xdg. [main thread]
std::string systemConfigFolder();

} // namespace kel::platform
