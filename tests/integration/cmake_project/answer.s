/* Data only, so that any ELF target's assembler takes it. */
        .section .rodata
        .globl  kv_answer
        .type   kv_answer, %object
        .size   kv_answer, 4
        .p2align 2
kv_answer:
        .long   42
        .section .note.GNU-stack,"",%progbits
