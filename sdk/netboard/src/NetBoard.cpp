// The interface board is the board core with its interface feed input, both
// linked whole (CMakeLists.txt); its exports are the SDK calls and the board's
// own calls (board_net.map). This unit is the library's own source.
#include "board_sdk.h"
