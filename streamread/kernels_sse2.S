// The 128-bit read kernel of the bus speed benchmark, for i386 and amd64:
// 64 aligned PANDs with memory operands per 1024-byte block, in ascending
// address order, all into one xmm register that is loaded from the
// accumulator once per call and stored back once.  Loop overhead per
// block: one addition, one decrement and a branch.  The chain through the
// one register runs through the whole call, so one PAND per cycle bounds
// it.  SSE2: enter only when CPUID has reported it.
//
// void read_sse2(const void* buffer, intptr_t blocks,
//                Sse2Accumulator* accumulator)

#if defined(__x86_64__)
#define BUFFER  %rdi
#define BLOCKS  %rsi
#define ACCUM   %rdx
.macro LOAD_ARGUMENTS
.endm
#else
#define BUFFER  %eax
#define BLOCKS  %ecx
#define ACCUM   %edx
// Stack arguments above the return address: 4 buffer, 8 blocks,
// 12 accumulator (all three registers are the caller's to lose).
.macro LOAD_ARGUMENTS
        mov     4(%esp), BUFFER
        mov     8(%esp), BLOCKS
        mov     12(%esp), ACCUM
.endm
#endif

        .text
        .p2align 4
        .globl  read_sse2
        .type   read_sse2, @function
read_sse2:
        LOAD_ARGUMENTS
        test    BLOCKS, BLOCKS
        jle     9f
        movdqa  (ACCUM), %xmm0
        .p2align 4
1:      .set    .Loffset, 0
        .rept   64
        pand    .Loffset(BUFFER), %xmm0
        .set    .Loffset, .Loffset + 16
        .endr
        add     $1024, BUFFER
        dec     BLOCKS
        jnz     1b
        movdqa  %xmm0, (ACCUM)
9:      ret
        .size   read_sse2, . - read_sse2

        .section .note.GNU-stack, "", @progbits
