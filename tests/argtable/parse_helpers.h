// Parsing a test's arguments as main receives them, and the error report arg_print_errors gives.
#pragma once

#include <string>
#include <vector>

#include "argtable/argtable3.h"

// Fills storage with the program name and args, argv with pointers to them and a final null, and
// parses them with table.
inline int parseArguments(void** table, const char* program, const std::vector<std::string>& args,
                          std::vector<std::string>* storage, std::vector<char*>* argv) {
    storage->assign(1, program);
    storage->insert(storage->end(), args.begin(), args.end());
    argv->clear();
    for (std::string& text : *storage) {
        argv->push_back(text.data());
    }
    argv->push_back(nullptr);
    return arg_parse(static_cast<int>(storage->size()), argv->data(), table);
}

inline std::string errorReport(struct arg_end* end, const char* progname) {
    arg_dstr_t ds = arg_dstr_create();
    arg_print_errors_ds(ds, end, progname);
    std::string text = arg_dstr_cstr(ds);
    arg_dstr_destroy(ds);
    return text;
}
