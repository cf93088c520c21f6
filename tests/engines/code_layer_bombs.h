// Code-layer sources small in text and ruinous in the driver's compiler,
// for the tests of the probe that builds scene code apart.
#pragma once

#include <string>

// Functions f1..f<depth>, each calling the one before twice through a const
// parameter: the compiler inlines 2^depth calls (twenty: a million, minutes
// in the compiler and gigabytes).
inline std::string constChain(int depth)
{
    std::string s = "float f0(const float x) { return sin(x); }\n";
    for (int k = 1; k <= depth; k++)
        s += "float f" + std::to_string(k) + "(const float x) { return f" + std::to_string(k - 1) + "(x) + f" +
             std::to_string(k - 1) + "(x * 1.5); }\n";
    return s + "void mainImage(out vec4 c, in vec2 p) { c = vec4(f" + std::to_string(depth) +
           "(p.x / iResolution.x)); }\n";
}

// Statements "x = sin(x);", calls times a hundred: a function of a
// hundred of them called calls times (12,000 statements in 3 KB, no macro;
// the compiler inlines the calls). 12,000 crash the driver's linker (its
// stack), in the program as in the probe's child.
inline std::string statements(int calls)
{
    std::string s = "float g(float x) {\n";
    for (int k = 0; k < 100; k++)
        s += "    x = sin(x);\n";
    s += "    return x;\n}\nvoid mainImage(out vec4 c, in vec2 p) {\n    float x = p.x;\n";
    for (int k = 0; k < calls; k++)
        s += "    x = g(x);\n";
    return s + "    c = vec4(x);\n}\n";
}
