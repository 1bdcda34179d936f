#pragma once

namespace tamsor {

// Whether the application runs in a dark colour scheme: the application
// palette's window colour is darker than mid-grey. Qt 6.4 has no scheme query
// of its own; a palette the platform leaves unset counts as light. Widgets of
// the kit ask once, when they are created.
bool isDarkColourScheme();

} // namespace tamsor
