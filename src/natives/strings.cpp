// String natives: the printing natives, strings, regular expressions, symbols and keywords, and
// read-string.
#include "natives/native_support.h"

namespace quarvel::natives {

QV_NATIVE_NOT_IMPLEMENTED(native_is_string, "string?")
QV_NATIVE_NOT_IMPLEMENTED(native_is_keyword, "keyword?")
QV_NATIVE_NOT_IMPLEMENTED(native_is_symbol, "symbol?")
QV_NATIVE_NOT_IMPLEMENTED(native_str, "str")
QV_NATIVE_NOT_IMPLEMENTED(native_subs, "subs")
QV_NATIVE_NOT_IMPLEMENTED(native_string_length, "string-length")
QV_NATIVE_NOT_IMPLEMENTED(native_pr_str, "pr-str")
QV_NATIVE_NOT_IMPLEMENTED(native_re_pattern, "re-pattern")
QV_NATIVE_NOT_IMPLEMENTED(native_re_find, "re-find")
QV_NATIVE_NOT_IMPLEMENTED(native_re_matches, "re-matches")
QV_NATIVE_NOT_IMPLEMENTED(native_re_seq, "re-seq")
QV_NATIVE_NOT_IMPLEMENTED(native_println, "println")
QV_NATIVE_NOT_IMPLEMENTED(native_print, "print")
QV_NATIVE_NOT_IMPLEMENTED(native_split, "split")
QV_NATIVE_NOT_IMPLEMENTED(native_join, "join")
QV_NATIVE_NOT_IMPLEMENTED(native_upper_case, "upper-case")
QV_NATIVE_NOT_IMPLEMENTED(native_lower_case, "lower-case")
QV_NATIVE_NOT_IMPLEMENTED(native_symbol, "symbol")
QV_NATIVE_NOT_IMPLEMENTED(native_keyword, "keyword")
QV_NATIVE_NOT_IMPLEMENTED(native_name, "name")
QV_NATIVE_NOT_IMPLEMENTED(native_namespace, "namespace")
QV_NATIVE_NOT_IMPLEMENTED(native_read_string, "read-string")
QV_NATIVE_NOT_IMPLEMENTED(native_trim, "trim")
QV_NATIVE_NOT_IMPLEMENTED(native_triml, "triml")
QV_NATIVE_NOT_IMPLEMENTED(native_trimr, "trimr")
QV_NATIVE_NOT_IMPLEMENTED(native_starts_with, "starts-with?")
QV_NATIVE_NOT_IMPLEMENTED(native_ends_with, "ends-with?")
QV_NATIVE_NOT_IMPLEMENTED(native_replace, "replace")
QV_NATIVE_NOT_IMPLEMENTED(native_replace_first, "replace-first")
QV_NATIVE_NOT_IMPLEMENTED(native_format, "format")
QV_NATIVE_NOT_IMPLEMENTED(native_prn, "prn")

}  // namespace quarvel::natives
