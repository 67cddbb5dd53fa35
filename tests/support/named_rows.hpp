// Rows of GoogleTest's parameterised tests that carry their own name: one name function and one printer
// for every such row, whatever else it holds. A row qualifies by a member `name` that reads as a string
// (std::string, for rows that a loop makes, or const char*); GoogleTest allows letters, digits and '_'
// in it.
//
//     struct Row { std::string name; ... };
//     using named_rows::PrintTo; // in the rows' namespace, where GoogleTest's printer looks: clang-tidy
//                                // takes it for unused (NOLINT(misc-unused-using-decls))
//     INSTANTIATE_TEST_SUITE_P(Suite, Test, testing::Values(Row{"Name", ...}), named_rows::name<Row>);
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>
#include <string_view>

namespace named_rows {

// A row with a name of its own. (clang-format 14 breaks a requires-expression apart.)
// clang-format off
template <class Row>
concept Named = requires(const Row& row) {
    { row.name } -> std::convertible_to<std::string_view>;
};
// clang-format on

// The test's name after its row: the third argument of INSTANTIATE_TEST_SUITE_P.
template <Named Row>
std::string name(const testing::TestParamInfo<Row>& info)
{
    return std::string(std::string_view(info.param.name));
}

// GoogleTest shows a row by its name (as in "where GetParam() = Name") rather than by its bytes. Found
// by argument-dependent lookup through a using-declaration in the rows' namespace; more constrained
// than GoogleTest's own PrintTo, so it wins for named rows only.
template <Named Row>
void PrintTo(const Row& row, std::ostream* os)
{
    *os << std::string_view(row.name);
}

} // namespace named_rows
