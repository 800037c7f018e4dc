// The binary interface of 1.2 still holds: callers built against it run
// against this library unchanged (abi_1_2.c holds its facts, as C sees
// them; the shared library's exports are checked by check_abi_1_2.cmake).
#include <gtest/gtest.h>

#include <cstddef>

extern "C" {
struct abi_fact {
    const char* name;
    std::size_t now, then;
};
struct abi_function {
    const char* name;
    void (*address)(void);
};
std::size_t abi_1_2_facts(const abi_fact** facts);
std::size_t abi_1_2_functions(const abi_function** functions);
}

namespace {

TEST(Abi, TheStructsAndEnumsOf1_2KeepTheirLayoutAndValues) {
    const abi_fact* facts = nullptr;
    const std::size_t count = abi_1_2_facts(&facts);
    ASSERT_GT(count, 0u);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(facts[i].now, facts[i].then) << facts[i].name;
}

TEST(Abi, EveryFunctionOf1_2IsThere) {
    const abi_function* functions = nullptr;
    const std::size_t count = abi_1_2_functions(&functions);
    EXPECT_EQ(count, 27u);
    for (std::size_t i = 0; i < count; ++i) EXPECT_NE(functions[i].address, nullptr) << functions[i].name;
}

}  // namespace
