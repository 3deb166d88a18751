#pragma once
// morvelance-render --editor-png: the plug-in's editor drawn on the
// Offscreen window backend and written as a PNG file.
#include <string>

namespace brm::render {

/// Loads the plug-in at `pluginPath` with the Offscreen window backend,
/// opens its editor (a top-level window: there is no host window), idles it
/// until nothing waits to be drawn (at most 100 idle calls), fetches the
/// main window's picture through the plug-in's private picture request and
/// writes it to `pngPath` (through a temporary file beside it, renamed on
/// success). False with the reason in `error`.
bool writeEditorPicture(const std::string& pluginPath, const std::string& pngPath, std::string& error);

} // namespace brm::render
