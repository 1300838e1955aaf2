/* Section layout of the stub, for i686 and x86_64 alike.

   Every PE section fills whole 512-byte blocks of the file, so each one
   wastes the rest of its last block. The stub keeps four sections that hold
   file bytes instead of six:

   .text   code, read-only data and the import tables: read and execute,
           never write. The loader makes the import address table writable
           while it binds the imports and then restores the protection.
   .data   initialised writable data; .bss, uninitialised, takes no file
           bytes.
   .rsrc   the resources (dialogs, icons, cursor, manifest).
   .reloc  the base relocations, which ASLR needs.

   No section is both writable and executable. The linker points the header
   at the import address table (__IAT_start__ .. __IAT_end__) wherever it
   lies, but at the import descriptors only when they open a section named
   .idata; cmake/import-directory.py therefore points the header at
   __import_descriptors_start__ .. __import_descriptors_end__ after the link.
   The import lookup tables (.idata$4) are discarded: a descriptor without
   one has the loader read the names from the import address table, which
   holds the same entries until it is bound (cmake/import-directory.py
   checks that every descriptor takes this form). One pointer less per
   import.

   The stub has no C run-time start-up, constructors, thread-local data or
   unwind tables, so none of their sections appear. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    . = ALIGN(8);
    __import_descriptors_start__ = .;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* These zeroes mark the end of the import list. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    __import_descriptors_end__ = .;
    . = ALIGN(8);
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(.data2)
    *(SORT(.data$*))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *(.idata$4)
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
}
