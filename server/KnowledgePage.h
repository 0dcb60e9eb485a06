#pragma once
// The knowledge-tree page of the in-app browser, made from the course's points and the
// lessons that practise each of them, so that it never lists other points than the course.
#include <filesystem>
#include <string>

#include "server/Course.h"

namespace server {

// A complete HTML document: no scripts, no external resources, every course text escaped.
std::string KnowledgePage(const Course& course);

// Writes the page to `file` (through a temporary file beside it, so a reader never sees half
// a page). Throws std::runtime_error when it cannot.
void WriteKnowledgePage(const Course& course, const std::filesystem::path& file);

}  // namespace server
