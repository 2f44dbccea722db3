// Integer and x87 register-add kernels.  The instruction mix is the
// measurement: four independent accumulator chains, 20 adds per iteration,
// one decrement and one conditional branch, no memory operand inside the
// loop.  A memory operand would bring the load ports into the figure, and
// fewer chains would measure add latency instead of throughput.  No SSE
// instruction here: the 32-bit program runs this file on processors
// without SSE.
//
// One source for both builds: A, B, C, D name the accumulators and CNT the
// counter at the build's register width.

#if defined(__x86_64__)
#define A %rax
#define B %rbx
#define C %rcx
#define D %rdx
#define CNT %rdi
#define PUSH pushq
#define POP popq
#define MOV movq
#define ADD addq
#define DEC decq
#define SP %rsp
#else
#define A %eax
#define B %ebx
#define C %ecx
#define D %edx
#define CNT %edi
#define PUSH pushl
#define POP popl
#define MOV movl
#define ADD addl
#define DEC decl
#define SP %esp
#endif

        .text

// void int_add_kernel(IntAddOperands* operands)
// operands->int_add_start (offset 0) is loaded into A, B, C, D;
// A + B + C + D after the loop is stored as int_add_result (offset one
// word).  Per iteration A, B, C grow by 5 and D by 7, so from 1:
// 3 x 500,001 + 700,001 = 2,200,004.
        .globl int_add_kernel
        .type int_add_kernel, @function
        .p2align 5
int_add_kernel:
        PUSH A
        PUSH B
        PUSH C
        PUSH D
        PUSH CNT
#if defined(__x86_64__)
        // The operand address came in %rdi, now saved at 0(%rsp).
        MOV (%rdi), A
#else
        // Five saved words and the return address lie above the argument.
        MOV 24(%esp), CNT
        MOV (CNT), A
#endif
        MOV A, B
        MOV A, C
        MOV A, D
        MOV $100000, CNT
        // Loop start on a 32-byte boundary so the body decodes the same way
        // in every build.
        .p2align 5
1:
        .rept 4
        ADD $1, A
        ADD $1, B
        ADD $1, C
        ADD $1, D
        .endr
        ADD $1, A
        ADD $1, B
        ADD $1, C
        ADD $3, D
        DEC CNT
        jnz 1b

        ADD B, A
        ADD C, A
        ADD D, A
#if defined(__x86_64__)
        MOV (SP), CNT            // the operand address saved on entry
        MOV A, 8(CNT)
#else
        MOV 24(%esp), CNT
        MOV A, 4(CNT)
#endif
        POP CNT
        POP D
        POP C
        POP B
        POP A
        ret
        .size int_add_kernel, .-int_add_kernel

#if !defined(__x86_64__)
// void x87_add_kernel(float values[4])   (32-bit build only)
// Four single loads and the constant 1.0 on the x87 stack; 20 adds of the
// constant (top) into stack registers 1 to 4, without popping.  Five pops
// leave the stack as it was; the value loaded last receives the
// accumulator of the value loaded first.  1.0 + 500,000 = 500001.0.
        .globl x87_add_kernel
        .type x87_add_kernel, @function
        .p2align 5
x87_add_kernel:
        pushl %edi
        movl 8(%esp), %eax       // values
        movl $100000, %edi
        flds (%eax)
        flds 4(%eax)
        flds 8(%eax)
        flds 12(%eax)
        fld1
        .p2align 5
2:
        .rept 5
        fadd %st(0), %st(1)
        fadd %st(0), %st(2)
        fadd %st(0), %st(3)
        fadd %st(0), %st(4)
        .endr
        decl %edi
        jnz 2b

        fstp %st(0)              // the constant
        fstps (%eax)             // accumulator of values[3]
        fstps 4(%eax)
        fstps 8(%eax)
        fstps 12(%eax)           // accumulator of values[0]
        popl %edi
        ret
        .size x87_add_kernel, .-x87_add_kernel
#endif

        .section .note.GNU-stack,"",@progbits
