# LLVM Support, linked statically: the driver starts elfpack many times per
# build and the shared libLLVM makes every start several times slower.
find_package(LLVM 22.1 REQUIRED CONFIG)
add_library(qxe_llvm_support INTERFACE)
target_include_directories(qxe_llvm_support SYSTEM INTERFACE ${LLVM_INCLUDE_DIRS})
separate_arguments(qxe_llvm_defs NATIVE_COMMAND "${LLVM_DEFINITIONS}")
target_compile_definitions(qxe_llvm_support INTERFACE ${qxe_llvm_defs})
llvm_map_components_to_libnames(qxe_llvm_libs support)
target_link_libraries(qxe_llvm_support INTERFACE ${qxe_llvm_libs})
