// The execution level in the manifest resource of a launcher: what the
// system asks of the user before the program starts.
#pragma once

#include <string>
#include <vector>

#include "brand/bytes.h"
#include "brand/resource_tree.h"

namespace brand {

// Whether the text is one of the levels a manifest may ask for: asInvoker,
// highestAvailable, requireAdministrator.
bool isExecutionLevel(const std::wstring& level);
// The level attribute of requestedExecutionLevel in a manifest's text;
// empty when it has none.
std::string executionLevelOf(const Bytes& manifest);
// Rewrites that attribute in the manifest resource; false with a reason
// when there is no manifest or it asks for no level.
bool setExecutionLevel(std::vector<Resource>& resources, const std::wstring& level, std::string& error);

}  // namespace brand
