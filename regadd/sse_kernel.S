// SSE register-add kernel, in a file of its own: callers enter it only when
// CPUID has found SSE.  Four accumulators (xmm1, xmm3, xmm5, xmm7) each add
// their own increment register (xmm0, xmm2, xmm4, xmm6), 20 packed
// single-precision adds per iteration, one decrement and one conditional
// branch, no memory operand inside the loop.  The four independent chains
// let adds overlap in the add pipes; one chain would measure add latency
// alone.  The eight registers are the whole xmm file of the 32-bit
// instruction set.  On Linux no xmm register
// is preserved for the caller in either build, so there is no save area.

#if defined(__x86_64__)
#define BLK %rdi
#define CNT %rcx
#define PUSH pushq
#define POP popq
#define DEC decq
#else
#define BLK %eax
#define CNT %ecx
#define PUSH pushl
#define POP popl
#define DEC decl
#endif

        .text

// void sse_add_kernel(SseAddBlock* block)
// block->sums (offset 0) start the accumulators, block->increments
// (offset 16) are added at every step; the sum of the four accumulators
// is stored back into sums.  From 0.0 and 1.0: 4 x 500,000 = 2,000,000.0
// per lane, every partial sum an integer below 2^24, so exact.
        .globl sse_add_kernel
        .type sse_add_kernel, @function
        .p2align 5
sse_add_kernel:
        PUSH BLK
        PUSH CNT
#if !defined(__x86_64__)
        movl 12(%esp), BLK       // two saved words and the return address
#endif
        mov $100000, CNT
        movaps 16(BLK), %xmm0
        movaps 16(BLK), %xmm2
        movaps 16(BLK), %xmm4
        movaps 16(BLK), %xmm6
        movaps (BLK), %xmm1
        movaps (BLK), %xmm3
        movaps (BLK), %xmm5
        movaps (BLK), %xmm7
        .p2align 5
1:
        .rept 5
        addps %xmm0, %xmm1
        addps %xmm2, %xmm3
        addps %xmm4, %xmm5
        addps %xmm6, %xmm7
        .endr
        DEC CNT
        jnz 1b

        addps %xmm3, %xmm1
        addps %xmm5, %xmm1
        addps %xmm7, %xmm1
        movaps %xmm1, (BLK)
        POP CNT
        POP BLK
        ret
        .size sse_add_kernel, .-sse_add_kernel

        .section .note.GNU-stack,"",@progbits
