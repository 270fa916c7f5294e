#define PY_SSIZE_T_CLEAN
#include <Python.h>

static PyModuleDef tolvexan_module = {PyModuleDef_HEAD_INIT, "tolvexan", nullptr, -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr};

PyMODINIT_FUNC PyInit_tolvexan() { return PyModule_Create(&tolvexan_module); }
