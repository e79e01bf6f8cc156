// Identifiers of the executable's resources, shared by the resource script and the code.
#pragma once

#define PELLIMO_ICON_ID 1
#define PELLIMO_PAGE_ID 101
