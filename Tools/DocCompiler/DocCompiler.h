#pragma once
// The object document compiler: turns a declarative XML document into a
// compiled object document (layout in Sources/Core/Objects/CObjectDocument.h).
//
// XML to document:
//  - the XML root element is the document's root: its attributes (all but
//    "name") and children are read onto the object the document is loaded
//    onto; its own tag and name are not stored;
//  - every other element is a child entry: the element's name is the tag
//    ("ui:knob", "core:object" ...), its "name" attribute the object name
//    (absent: the tag after its last ':'), its other attributes in document
//    order the attribute pairs, its child elements the children;
//  - <template name="t"> holding exactly one element declares the run-time
//    template t whose body is that element (the body's root gets its name
//    from whoever instantiates it, so it may not carry one);
//  - text inside an element (CDATA included), trimmed of surrounding
//    blanks, becomes a child "content" (tag "content") whose only attribute
//    "value" holds the text, at the place of the first text run;
//  - comments, processing instructions and the declaration are ignored.
// Strings are numbered in order of first use (index 0 is the empty text) and
// the pool is laid out sorted by byte value.
#include <cstdint>
#include <string>
#include <vector>

namespace brm::doccompiler {

/// Compiles the XML text into `out`. On failure returns false with a
/// message (with the line number where one applies) in `error`.
bool compileDocument(const std::string& xml, std::vector<uint8_t>& out, std::string& error);

} // namespace brm::doccompiler
