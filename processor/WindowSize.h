#pragma once

// The window's sizes, which the editor, the saved state, the Standalone and the picture tools
// share: 900 x 350 when new, any width from 450 to 1800 at that shape.
namespace quoramel::windowSize
{

constexpr int narrowest = 450, widest = 1800, newWidth = 900;

// The height for a width, at the window's 900:350 shape.
constexpr int heightFor (int width) { return width * 350 / 900; }

constexpr int clamped (int width) { return width < narrowest ? narrowest : width > widest ? widest : width; }

} // namespace quoramel::windowSize
