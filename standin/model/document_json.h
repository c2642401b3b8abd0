// A document as JSON: how the content process hands it to the browser side
// and how the control port shows it to tests.
#pragma once

#include "common/json.h"
#include "common/result.h"
#include "standin/model/document.h"

namespace vell::standin {

// Writes the document as one object value.
void writeDocument(json::Writer& writer, const Document& document);

// InvalidObject (or the reader's error) when `value` is not such an object.
Status readDocument(const json::Value& value, Document& document);

}  // namespace vell::standin
