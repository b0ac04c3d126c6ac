#pragma once

namespace zb
{
/** The range of the UI scale the page may set and the editor restores. */
constexpr float minUiScale = 0.85f;
constexpr float maxUiScale = 1.25f;

/** The scale clamped into that range. */
float clampUiScale (float scale);
} // namespace zb
