/* Layout of a QXE device executable. The device compiler preprocesses this
 * file as C before the link; __QXE_HOSTED__ is defined for programs that a
 * host application loads through the Tavlin runtime. */
#ifdef __QXE_HOSTED__
ENTRY(__qxe_start)
#else
ENTRY(__qxe_init)
#endif

SECTIONS
{
  . = 0x80000000;
  .text : { *(.text.__qxe_start) *(.text .text.*) }
  . = ALIGN(16);
  .rodata : { *(.rodata .rodata.* .srodata .srodata.*) }
  . = ALIGN(16);
  .data : { *(.data .data.* .sdata .sdata.*) }
  .bss : { *(.sbss .sbss.* .bss .bss.* COMMON) }
}
