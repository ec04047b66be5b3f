// SPDX-License-Identifier: MIT
#include "ui/system_reason.h"

#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

namespace commands {

namespace {

// clang-format off
constexpr std::array<std::pair<int, std::string_view>, 40> kReasons = {{
    {EPERM,        "Операция не позволена"},
    {ENOENT,       "Нет такого файла или каталога"},
    {EINTR,        "Прерван системный вызов"},
    {EIO,          "Ошибка ввода-вывода"},
    {ENXIO,        "Нет такого устройства или адреса"},
    {EBADF,        "Неверный дескриптор файла"},
    {EAGAIN,       "Ресурс временно недоступен"},
    {ENOMEM,       "Недостаточно памяти"},
    {EACCES,       "Отказано в доступе"},
    {EFAULT,       "Неверный адрес"},
    {EBUSY,        "Устройство или ресурс занято"},
    {EEXIST,       "Файл уже существует"},
    {EXDEV,        "Ссылка на другое устройство"},
    {ENODEV,       "Нет такого устройства"},
    {ENOTDIR,      "Это не каталог"},
    {EISDIR,       "Это каталог"},
    {EINVAL,       "Недопустимый аргумент"},
    {ENFILE,       "Слишком много открытых файлов в системе"},
    {EMFILE,       "Слишком много открытых файлов"},
    {ETXTBSY,      "Текстовый файл занят"},
    {EFBIG,        "Файл слишком велик"},
    {ENOSPC,       "На устройстве не осталось места"},
    {ESPIPE,       "Недопустимое перемещение по файлу"},
    {EROFS,        "Файловая система доступна только для чтения"},
    {EMLINK,       "Слишком много ссылок"},
    {EPIPE,        "Канал закрыт с другого конца"},
    {EDEADLK,      "Предотвращена взаимная блокировка"},
    {ENAMETOOLONG, "Слишком длинное имя файла"},
    {ENOLCK,       "Нет свободных блокировок"},
    {ENOSYS,       "Функция не реализована"},
    {ELOOP,        "Слишком много уровней символьных ссылок"},
    {EOVERFLOW,    "Значение слишком велико для типа данных"},
    {EILSEQ,       "Недопустимая или неполная последовательность байтов"},
    {EOPNOTSUPP,   "Операция не поддерживается"},
    {ETIMEDOUT,    "Время ожидания истекло"},
    {ESTALE,       "Устаревший дескриптор файла"},
    {EDQUOT,       "Превышена дисковая квота"},
    {ECANCELED,    "Операция отменена"},
    {ENOTCONN,     "Нет соединения с файловой системой"},
    {EREMOTEIO,    "Ошибка ввода-вывода на удалённой стороне"},
}};
// clang-format on

}  // namespace

// Scans kReasons in table order and returns the text of the first pair whose number equals
// `error`. Any number not in the table falls through to the generic wording below, including 0 and
// negatives.
std::string systemReason(int error) {
  // The table is not sorted by number, so every pair is compared in turn. A linear scan over 40
  // entries is cheap next to the file operation that failed.
  for (const auto& [number, text] : kReasons) {
    if (number == error) return std::string(text);
  }
  // std::to_string writes the number in decimal with its sign, so -5 becomes "системная ошибка №
  // -5".
  return "системная ошибка № " + std::to_string(error);
}

}  // namespace commands
