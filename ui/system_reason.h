// SPDX-License-Identifier: MIT
#pragma once
// The system's reason for a failure, in Russian whatever the locale: the window speaks only Russian, and the C
// library's own words follow the locale (English under LANG=C, or where its Russian messages are not installed).
//
// The table holds every errno that opening, reading, writing, syncing and replacing a file can give, and the few
// that a cancel or a FIFO gives; any other number is told as such.
//   systemReason(ENOENT) == "Нет такого файла или каталога"
//   systemReason(ENOSPC) == "На устройстве не осталось места"
//   systemReason(4095)   == "системная ошибка № 4095"

#include <string>

namespace commands {

std::string systemReason(int error);

}  // namespace commands
