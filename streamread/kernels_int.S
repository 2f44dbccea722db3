// Integer read kernels of the bus speed benchmark, for i386 and amd64.
// Each block is written out in full: one plain load, then an AND with a
// memory operand per further word, all into one register, then one AND
// of that register into the thread's result word.  The loop overhead per
// block is two additions, a compare and a branch.  The measurement is
// this mix: a compiled loop would be re-rolled, vectorised or merged by
// the optimiser.  No SSE instruction here: the 32-bit program runs these
// on processors without SSE.
//
// void read_incN(const BusWord* buffer, intptr_t words, intptr_t passes,
//                BusWord* result)

#if defined(__x86_64__)
#define ACC     %rax
#define ADDR    %r8
#define OFFSET  %r9
#define WORDS   %rsi
#define PASSES  %rdx
#define RESULT  %rcx
#define WORD    8
// System V arguments: rdi buffer, rsi words, rdx passes, rcx result.
.macro PROLOGUE
.endm
.macro EPILOGUE
.endm
.macro LOAD_BUFFER
        mov     %rdi, ADDR
.endm
#else
#define ACC     %eax
#define ADDR    %esi
#define OFFSET  %edi
#define WORDS   %edx
#define PASSES  %ebx
#define RESULT  %ecx
#define WORD    4
// Stack arguments above the return address and three saved registers:
// 16 buffer, 20 words, 24 passes, 28 result.
.macro PROLOGUE
        push    %ebx
        push    %esi
        push    %edi
        mov     20(%esp), WORDS
        mov     24(%esp), PASSES
        mov     28(%esp), RESULT
.endm
.macro EPILOGUE
        pop     %edi
        pop     %esi
        pop     %ebx
.endm
.macro LOAD_BUFFER
        mov     16(%esp), ADDR
.endm
#endif

// INT_KERNEL name, stride (words), block (words)
.macro INT_KERNEL name, stride, block
        .text
        .p2align 4
        .globl  \name
        .type   \name, @function
\name:
        PROLOGUE
        test    PASSES, PASSES
        jle     9f
        test    WORDS, WORDS
        jle     9f
1:      LOAD_BUFFER
        xor     OFFSET, OFFSET
        .p2align 4
2:      mov     (ADDR), ACC
        .set    .Loffset, \stride * WORD
        .rept   \block / \stride - 1
        and     .Loffset(ADDR), ACC
        .set    .Loffset, .Loffset + \stride * WORD
        .endr
        and     ACC, (RESULT)
        add     $(\block * WORD), ADDR
        add     $\block, OFFSET
        cmp     WORDS, OFFSET
        jl      2b
        dec     PASSES
        jnz     1b
9:      EPILOGUE
        ret
        .size   \name, . - \name
.endm

        INT_KERNEL read_inc32, 32, 768
        INT_KERNEL read_inc16, 16, 768
        INT_KERNEL read_inc8, 8, 384
        INT_KERNEL read_inc4, 4, 256
        INT_KERNEL read_inc2, 2, 128
        INT_KERNEL read_all, 1, 64

        .section .note.GNU-stack, "", @progbits
