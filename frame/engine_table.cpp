#include "frame/engines.h"

const float widthconst = 160.0f;
const float heightconst = 100.0f;
const std::int32_t fixedconst = 65536;

const EngineEntry engine_table[] = {
    {"FastRotateScale", 'N', FastRotateScale},
    {"RotateScale", 'F', RotateScale},
    {"MathematicalRotateScale", 'M', MathematicalRotateScale},
    {"PipelinedFixedRotateScale", 'A', PipelinedFixedRotateScale},
    {"PipelinedFloatingRotateScale", 'X', PipelinedFloatingRotateScale},
};

